// The checks by topic: each checks_<topic>.cpp holds its checks' bodies with
// each one's catalogue row beside it, and hands the rows out here; the
// catalogue puts them in the order they run.
#pragma once

#include <vector>

#include "validate/catalogue.h"

namespace standin::validate {

std::vector<CheckInfo> StartUpChecks();
std::vector<CheckInfo> ServiceTableChecks();
std::vector<CheckInfo> ObjectChecks();
std::vector<CheckInfo> MemoryChecks();
std::vector<CheckInfo> TimeSliceChecks();
std::vector<CheckInfo> InputChecks();
std::vector<CheckInfo> ReloadChecks();

}  // namespace standin::validate
