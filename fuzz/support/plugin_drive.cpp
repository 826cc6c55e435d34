/*
 * Two like rounds of keys, time slices and a reset: a round runs 6 * 3 + 40 + 5 + 2 = 65 slices,
 * 3.25 s, and the clock carries on from the first round into the second.
 */
#include "plugin_drive.h"

namespace fuzzing {

void DriveKeys(standin::StandInHost& host, standin::LoadedPlugin& plugin) {
  constexpr float kSlice = 0.05f;
  double now = host.SimulatedTime();
  auto slices = [&](int count) {
    for (int i = 0; i < count; ++i) {
      now += kSlice;
      host.SetSimulatedTime(now);
      host.DllTimeSlice(plugin, kSlice);
    }
  };
  for (int round = 0; round < 2; ++round) {
    for (int key : {67, 71, 70, 65, 0, -1}) {
      host.DllKeyEvent(plugin, key);
      slices(3);
    }
    slices(40);
    host.DllKeyEvent(plugin, 67);
    slices(5);
    host.DllReset(plugin);
    slices(2);
  }
}

}  // namespace fuzzing
