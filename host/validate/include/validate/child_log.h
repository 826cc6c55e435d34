// What a check child writes to its result file, one line at a time as it
// goes, and the parent's reading of it:
//   begin CHECK            a check starts (its time limit starts here)
//   phase TEXT             the stretch of the check now running
//   detail TEXT            one line of the verdict to come
//   missing NAME           a file the plug-in named that the data folder
//                          lacks, as it named it
//   end CHECK VERDICT SECONDS   VERDICT: pass, fail, n/a or blocked
//   crash WHAT / call CALL  written by the crash handler as the child dies
//                          (WHAT: "SIGSEGV at address 0x10")
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "validate/catalogue.h"

namespace standin::validate {

struct ChildLog {
  std::vector<CheckResult> finished;
  std::string begun;  // a check begun and not finished, if any
  std::string phase;  // its last phase
  // "SIGSEGV at address 0x10 during ObjectTimeSlice", if it crashed
  std::string crash;
  int begins = 0;
};

// An "end" line whose verdict is none of the four is that check's failure,
// showing the line.
ChildLog ReadChildLog(std::istream& lines);

// The last lines a child wrote to its standard error, quoted when it ended
// without a verdict. However much it wrote, only the last kErrorTailBytes
// are read.
inline constexpr size_t kErrorTailBytes = 64 * 1024;
struct ErrorTail {
  std::vector<std::string> lines;  // the last few lines that are not empty
  size_t bytesRead = 0;
};
ErrorTail ReadErrorTail(const std::string& path, size_t lines = 3);

}  // namespace standin::validate
