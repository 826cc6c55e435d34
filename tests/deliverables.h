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
    {"voicedial", MakeTag("gage"), MakeTag("gcom"), 537, 72,
     {kObjectCreate, kGaugeDraw, kObjectDestroy, kGaugeClick}},
    {"ndbdial", MakeTag("gage"), MakeTag("gadf"), 537, 72,
     {kObjectCreate, kGaugeDraw, kObjectDestroy, kGaugeClick}},
};

inline std::string PrintDeliverable(
    const testing::TestParamInfo<Deliverable>& info) {
  return info.param.name;
}

}  // namespace testing_support
