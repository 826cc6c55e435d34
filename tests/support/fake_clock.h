// A calendar clock the tests control, seen by the loaded plug-ins.
//
// On Linux the test program defines time() itself and exports it, so a
// loaded library's call binds to it. On Windows the test patches the
// plug-in DLL's import of time from the C runtime.
#pragma once

#include <ctime>

#include "standin/host.h"

namespace testing_support {

void SetFakeTime(std::time_t now);
void AdvanceFakeTime(std::time_t seconds);
// Routes the plug-in's clock to the fake one; false when that is impossible.
bool UseFakeClock(standin::LoadedPlugin& plugin);

}  // namespace testing_support
