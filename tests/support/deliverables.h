// Every deliverable with what the frame promises about it. Frame tests run
// once per row.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/tags.h"

namespace testing_support {

struct Deliverable {
  const char* name;
  Tag family;  // 0 with type 0: registers no type
  Tag type;
  int tableWords;
  std::size_t instanceBytes;
  std::set<int> callbackWords;
  // ObjectDestroy sets the instance word to 0; every other deliverable
  // leaves it as it was.
  bool destroyClearsInstanceWord = false;
};

inline const Deliverable kDeliverables[] = {
    {"fluidpower",
     MakeTag("subs"),
     MakeTag("hyso"),
     537,
     72,
     {kObjectCreate, kReadTag, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"ndbrelay",
     MakeTag("subs"),
     MakeTag("padf"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"squawkrelay",
     MakeTag("subs"),
     MakeTag("ptdr"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"voicerelay",
     MakeTag("subs"),
     MakeTag("pcom"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"standbyrelay",
     MakeTag("subs"),
     MakeTag("pcsb"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"loadfactor",
     MakeTag("subs"),
     MakeTag("p_gm"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"blowerctl",
     MakeTag("subs"),
     MakeTag("kx9s"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"coldstart",
     MakeTag("subs"),
     MakeTag("kx9r"),
     547,
     72,
     {kObjectCreate, kObjectTimeSlice, kObjectDestroy, kObjectReset}},
    {"fxspawner",
     MakeTag("subs"),
     MakeTag("sefx"),
     537,
     sizeof(void*) == 4 ? 48u : 56u,
     {kObjectCreate, kReadTag, kObjectTimeSlice, kObjectDestroy},
     /*destroyClearsInstanceWord=*/true},
    {"keyanim",
     0,
     0,
     537,
     0,
     {kDllReset, kDllRelease, kDllTimeSlice, kReadTag, kDllKeyEvent}},
    {"voicedial",
     MakeTag("gage"),
     MakeTag("gcom"),
     537,
     72,
     {kObjectCreate, kGaugeDraw, kObjectDestroy, kGaugeClick}},
    {"ndbdial",
     MakeTag("gage"),
     MakeTag("gadf"),
     537,
     72,
     {kObjectCreate, kGaugeDraw, kObjectDestroy, kGaugeClick}},
};

// The rows that register an object type: the ones with objects to create.
inline std::vector<Deliverable> ObjectDeliverables() {
  std::vector<Deliverable> rows;
  for (const Deliverable& row : kDeliverables) {
    if (row.type != 0) rows.push_back(row);
  }
  return rows;
}

}  // namespace testing_support
