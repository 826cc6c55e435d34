// `standin check`: an aircraft loaded and verified without being run.
//
// The definition is loaded as a run loads it (plug-ins, objects, their tags,
// keyanim's part list, the gauge bitmaps), so every error and warning of a
// load is found; then what a run would only meet later, or never notice, is
// looked at: timed events past the stop time, clicks on gauges that are not
// there or outside them, radio kinds the host does not know, a part list
// whose count and entries disagree or whose parts belong to no aircraft.
// No frame runs and no file is written.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct CheckFinding {
  enum class Severity { kError, kWarning };
  Severity severity;
  std::string where;  // "file:line"
  std::string message;
};

struct CheckReport {
  std::vector<CheckFinding> findings;  // in the order found

  size_t Count(CheckFinding::Severity severity) const;
  // 0 clean, 1 with errors (or, when strict, with warnings).
  int ExitStatus(bool strict) const;
};

// Checks the aircraft definition at path with the plug-ins in moduleFolder.
CheckReport CheckAircraft(const std::string& path,
                          const std::string& moduleFolder);

// "file:line: error: message" or "file:line: warning: message".
std::string FindingText(const CheckFinding& finding);

}  // namespace standin
