// The host's record of the services a plug-in called.
#pragma once

#include <string>
#include <vector>

#include "standin/host.h"

namespace testing_support {

// The slots called since the record was last cleared, in order.
inline std::vector<int> CalledSlots(const standin::StandInHost& host) {
  std::vector<int> slots;
  for (const auto& call : host.Calls()) slots.push_back(call.slot);
  return slots;
}

// The host's texts of those calls; only the calls to slotsWanted when given.
inline std::vector<std::string> CallTexts(
    const standin::StandInHost& host,
    const std::vector<int>& slotsWanted = {}) {
  std::vector<std::string> texts;
  for (const auto& call : host.Calls()) {
    bool wanted = slotsWanted.empty();
    for (int slot : slotsWanted) wanted |= call.slot == slot;
    if (wanted) texts.push_back(call.text);
  }
  return texts;
}

}  // namespace testing_support
