// The validation's reports: text for people, JSON and JUnit XML for CI.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "validate/validation.h"

namespace validate {

// One line per check, then a summary per plug-in and overall.
void WriteText(std::ostream& out, const std::vector<PluginReport>& reports);
// {"plugins": [{"name", "path", "checks": [{"id", "result", "details",
// "seconds"}], "passed", "failed", "notApplicable"}], "passed", "failed",
// "notApplicable"}; text that is not UTF-8 has its broken bytes replaced.
void WriteJson(std::ostream& out, const std::vector<PluginReport>& reports);
// One test suite per plug-in, one test case per check; a failure carries
// its details, a check that does not apply is skipped. Text that XML 1.0
// cannot hold (bytes that are not UTF-8, control characters other than tab
// and line break) is replaced by U+FFFD.
void WriteJunit(std::ostream& out, const std::vector<PluginReport>& reports);

// Whether any check of any plug-in failed.
bool AnyFailed(const std::vector<PluginReport>& reports);

}  // namespace validate
