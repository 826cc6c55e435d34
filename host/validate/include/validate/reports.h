// The validation's reports: text for people, JSON and JUnit XML for CI.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "validate/validation.h"

namespace standin::validate {

// One line per check, then a summary per plug-in and overall.
void WriteText(std::ostream& out, const std::vector<PluginReport>& reports);
// {"plugins": [{"name", "path", "notes", "checks": [{"id", "description",
// "result", "details", "seconds"}], "passed", "failed", "notApplicable",
// "blocked"}], "passed", "failed", "notApplicable", "blocked"}; text that is
// not UTF-8 has its broken bytes replaced.
void WriteJson(std::ostream& out, const std::vector<PluginReport>& reports);
// One test suite per plug-in (its notes as its output), one test case per
// check with its description as a property; a failure carries its details,
// a check that does not apply or is blocked is skipped, its message saying
// which. Text that XML 1.0
// cannot hold (bytes that are not UTF-8, control characters other than tab
// and line break) is replaced by U+FFFD.
void WriteJunit(std::ostream& out, const std::vector<PluginReport>& reports);

// Whether the file at `path` is a report these writers made: a report may
// replace an earlier one of its kind and nothing else.
bool IsJsonReport(const std::string& path);
bool IsJunitReport(const std::string& path);

// Whether any check of any plug-in failed.
bool AnyFailed(const std::vector<PluginReport>& reports);

}  // namespace standin::validate
