// The engine's throttle as the stand-in host models it: the pilot's lever
// and what the engine gets. On the bus the receiver "thro" answers "getd"
// "Thr1" with the lever and takes "setd" "Thr1" as the engine's throttle.
// In a run the linkage makes the engine follow the lever at the start of
// every frame's time slices, so a plug-in that holds the throttle back has
// to do so again each frame.
#pragma once

#include "abi/tags.h"

namespace standin {

inline constexpr Tag kThrottleReceiver = MakeTag("thro");
inline constexpr Tag kThrottleDatum = MakeTag("Thr1");

struct ThrottleLinkage {
  double lever = 0.0;   // where the pilot has put it
  double engine = 0.0;  // what the engine gets

  void FollowLever() { engine = lever; }
};

}  // namespace standin
