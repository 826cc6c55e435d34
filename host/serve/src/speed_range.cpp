/*
 * Judges a speed: an empty text accepts it, otherwise the text says what is allowed; NaN fails
 * every comparison and is refused.
 */
#include "serve/speed_range.h"

namespace standin::serve {

std::string SpeedFault(double speed) {
  if (speed == 0 || (speed >= kSlowestSpeed && speed <= kFastestSpeed)) {
    return "";
  }
  return "a speed is 0 (as fast as it goes) or from 0.001 to 1000 times the "
         "wall clock";
}

}  // namespace standin::serve
