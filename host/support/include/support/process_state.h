// What one piece of code run in this process can leave changed for the
// next: the working folder, the environment, the floating-point control
// (rounding, precision, which exceptions trap), the threads running and,
// on Linux, the handlers of the crash signals. The validator runs a
// plug-in's checks one after another in one child process while the
// process stays as it was, and in a new one after a check that changed it.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct ProcessState {
  std::string workingFolder;
  std::vector<std::string> environment;  // sorted
  unsigned floatControl = 0;             // SSE's control bits, x87's beside
  int floatRounding = 0;
  int threads = 0;                         // -1 where they cannot be counted
  std::vector<std::string> crashHandlers;  // what each crash signal calls

  // The parts that differ from before, as a reader names them ("the
  // working folder", "the threads (2, were 1)"); empty when none do.
  std::vector<std::string> ChangesFrom(const ProcessState& before) const;
};

ProcessState CurrentProcessState();

}  // namespace standin
