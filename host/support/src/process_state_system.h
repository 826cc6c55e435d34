// The parts of a process's state each system tells in its own way.
#pragma once

#include <string>
#include <vector>

namespace standin {

std::vector<std::string> EnvironmentEntries();
// The threads of this process, or -1 when they cannot be counted.
int ThreadCount();
// What each crash signal calls, one text each (none where crashes are not
// signals).
std::vector<std::string> CrashHandlerNames();

}  // namespace standin
