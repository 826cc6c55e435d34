// standin validate: the conformance checks of plug-ins.
#pragma once

// argv[0] is the word "validate"; returns the exit status: 0 when every
// check passed or did not apply, 1 when a check failed, 2 when the
// validation could not run.
int ValidateCommand(int argc, char** argv);
