// `standin check`: an aircraft loaded and verified without being run.
//
// The definition is loaded as a run loads it, through the same directive
// readers (plug-ins, objects, their tags, keyanim's part list, the gauge
// bitmaps, timed events past the stop time, clicks on gauges that are not
// there or outside them, radio kinds the host does not know), so the check
// finds exactly the errors and warnings a run's load finds, all in one
// pass; then what a run never notices is looked at: a part list whose count
// and entries disagree or whose parts belong to no aircraft, and memory the
// plug-ins still hold after shutdown. No frame runs and no file is written.
#pragma once

#include <string>
#include <vector>

#include "standin/report.h"

namespace standin {

struct CheckFinding {
  using Severity = standin::Severity;
  Severity severity;
  std::string where;  // "file:line"
  std::string message;
  SourcePlace place;  // where, for ordering
};

struct CheckReport {
  // In line order: the definition's first, then those of the files it
  // leads to (a part list); a finding about a whole file after its lines.
  std::vector<CheckFinding> findings;

  size_t Count(Severity severity) const;
  // 0 clean, 1 with errors (or, when strict, with warnings).
  int ExitStatus(bool strict) const;
};

// Checks the aircraft definition at path with the plug-ins in moduleFolder.
CheckReport CheckAircraft(const std::string& path,
                          const std::string& moduleFolder);

// "file:line: error: message" or "file:line: warning: message".
std::string FindingText(const CheckFinding& finding);

}  // namespace standin
