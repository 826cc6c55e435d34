// The frame's module state: the private table copy and the reference number.
#pragma once

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/service_table.h"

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
