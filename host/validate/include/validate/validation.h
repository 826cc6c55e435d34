// A validation run: every selected check of every plug-in, each in a child
// process of this same program with a time limit, so that a crash or a hang
// is that check's failure and the run goes on. The child is started with the
// command line of validate/child_command.h and reports through the result
// file of validate/child_log.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "validate/catalogue.h"
#include "validate/child_command.h"

namespace standin::validate {

enum class Isolation {
  // A child per check.
  kCheck,
  // A child per plug-in, running its checks in turn, and a new one for the
  // checks after a crash or a hang. Far fewer processes where starting one
  // is slow (Wine under an emulator); module state still starts fresh for
  // every check, as each check loads its own copy of the library.
  kPlugin,
  // Every check in this process, without a time limit: to run one check
  // under a debugger. A crash or hang ends the validation.
  kNone,
};

struct RunOptions {
  Settings settings;
  std::vector<const CheckInfo*> checks;  // in catalogue order
  Isolation isolation = Isolation::kCheck;
  double timeoutSeconds = 20;  // per check
  std::string program;         // this program, started as the child
};

struct PluginReport {
  Target target;
  // What the reader should know before the verdicts (a data folder that
  // lacks the plug-in's files), one line each.
  std::vector<std::string> notes;
  std::vector<CheckResult> results;
};

// Runs the checks of one plug-in. False with *error when the validator
// itself could not run them (no child could be started or none answered).
bool ValidatePlugin(const Target& target, const RunOptions& options,
                    PluginReport* report, std::string* error);

// The child's side: runs the checks named, in order, writing the result
// file. Checks named in `failedBefore` count as failed for their
// dependants. Returns the child's exit status; when it cannot run the checks
// it says why on `err` and returns 2.
int RunChecksAsChild(const ChildCommandLine& command, std::ostream& err);

}  // namespace standin::validate
