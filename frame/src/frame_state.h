// The frame's module state: the private table copy and the reference number.
#pragma once

#include "frame/callbacks.h"
#include "frame/service_slots.h"

namespace frame_state {

extern FunctionWord serviceTable[kLongServiceTable];
extern int referenceNumber;

// The table word for slot S, typed.
template <int S>
typename slots::ServiceSlot<S>::Fn Service() {
  static_assert(S >= 0 && S < kShortServiceTable,
                "every service slot lies inside the shorter table");
  return reinterpret_cast<typename slots::ServiceSlot<S>::Fn>(serviceTable[S]);
}

}  // namespace frame_state
