// The user's aircraft as the stand-in host models it: its name, motion, the
// state of each engine and its radios. A run's definition sets these with
// directives; the plug-ins read and set them through the host's services
// (user_aircraft_services.cpp).
#pragma once

#include <string>
#include <utility>

#include "abi/records.h"
#include "standin/small_map.h"

namespace standin {

struct UserAircraft {
  std::string name = "KX9 Kestrel";
  Vector3 position{};
  Vector3 orientation{};  // radians
  Vector3 acceleration{};
  SmallMap<int, int> engineStates;  // engine number to state; absent is 0

  // Radios by (radio kind, unit); each has an active and a standby value.
  struct Radio {
    double active = 0.0;
    double standby = 0.0;
  };
  SmallMap<std::pair<int, int>, Radio> radios;

  int EngineState(int engine) const {
    auto found = engineStates.find(engine);
    return found == engineStates.end() ? 0 : found->second;
  }
};

}  // namespace standin
