// How fast a session may run against the wall clock: the command line and
// the page's speed command take the same speeds. Any other would make the
// wait between two frames years long or shorter than the clock can tell.
#pragma once

#include <string>

namespace standin::serve {

constexpr double kSlowestSpeed = 0.001;
constexpr double kFastestSpeed = 1000;

// "" when a session may run at `speed` (0: as fast as it goes), else why
// not, naming the range.
std::string SpeedFault(double speed);

}  // namespace standin::serve
