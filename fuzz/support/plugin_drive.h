// Ways of driving the plug-ins that more than one target uses.
#pragma once

#include "standin/host.h"

namespace fuzzing {

// The user's aircraft in the sample aircraft's part list.
inline constexpr const char* kSampleAircraftName = "KX9 Kestrel";

// Presses the sample's keys (and a few others) on a keyed plug-in and runs
// time slices of 0.05 s, the host's clock following, with a reset between
// rounds: enough for every movement of the sample to run its course.
void DriveKeys(standin::StandInHost& host, standin::LoadedPlugin& plugin);

}  // namespace fuzzing
