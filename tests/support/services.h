// The host's services by slot with their own types, for tests that call a
// service directly or put their own in front of the host's.
#pragma once

#include "abi/service_table.h"
#include "standin/host.h"

namespace testing_support {

template <int Slot>
using ServiceFn = typename slots::ServiceSlot<Slot>::Fn;

// The function in the host's table at the slot.
template <int Slot>
ServiceFn<Slot> Service(standin::StandInHost& host) {
  return reinterpret_cast<ServiceFn<Slot>>(host.Services()[Slot]);
}

// Puts a function of the slot's own type in the host's table; returns the
// one it replaces. Plug-ins loaded afterwards call the replacement.
template <int Slot>
ServiceFn<Slot> ReplaceService(standin::StandInHost& host,
                               ServiceFn<Slot> replacement) {
  const ServiceFn<Slot> previous = Service<Slot>(host);
  host.Services()[Slot] = reinterpret_cast<FunctionWord>(replacement);
  return previous;
}

}  // namespace testing_support
