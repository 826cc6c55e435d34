// Every deliverable with what the frame promises about it. Frame tests run
// once per row.
#pragma once

#include <set>
#include <string>

#include "frame/callbacks.h"
#include "frame/tags.h"

namespace testing_support {

struct Deliverable {
  const char* name;
  Tag family;  // 0 with type 0: registers no type
  Tag type;
  int tableWords;
  size_t instanceBytes;
  std::set<int> callbackWords;
};

inline const Deliverable kDeliverables[] = {
    {"fluidpower", MakeTag("subs"), MakeTag("hyso"), 537, 72,
     {kObjectCreate, kReadTag, kObjectTimeSlice, kObjectDestroy,
      kObjectReset}},
    {"keyanim", 0, 0, 537, 0,
     {kDllReset, kDllRelease, kDllTimeSlice, kReadTag, kDllKeyEvent}},
};

inline std::string PrintDeliverable(
    const testing::TestParamInfo<Deliverable>& info) {
  return info.param.name;
}

}  // namespace testing_support
