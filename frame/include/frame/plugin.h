// What a deliverable supplies to the frame.
//
// The frame owns the five exports, the table copy and the reference number.
// A deliverable defines exactly one `const PluginDescription kPlugin` naming
// its identity texts, table length, object type, instance record, callbacks
// and its own work in DLLInit and DLLKill. DLLInit then fills the
// identification record, writes the callbacks in the order listed, runs
// `prepare`, registers the type (if any) and returns 1.
#pragma once

#include <cstddef>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/records.h"
#include "abi/tags.h"

struct PluginIdentity {
  const char* name;  // each at most 127 characters
  const char* maker;
  const char* author;
  const char* release;  // release date and version, one text
  const char* contact;
};

struct CallbackBinding {
  CallbackIndex word;
  FunctionWord callback;
};

inline constexpr int kMaxCallbackBindings = 8;

struct PluginDescription {
  PluginIdentity identity;
  int serviceTableWords;  // kShortServiceTable or kLongServiceTable
  Tag family;             // 0 with type 0: no object type
  Tag type;
  size_t instanceBytes;  // allocated by the frame's ObjectCreate
  bool clearInstance;    // fill the new instance record with zero bytes
  CallbackBinding callbacks[kMaxCallbackBindings];  // written in this order
  void (*prepare)();  // own work in DLLInit before registering, or null
  void (*release)();  // own work in DLLKill, or null
};

extern const PluginDescription kPlugin;

// Casts a callback to a record word.
template <typename Fn>
FunctionWord AsWord(Fn callback) {
  return reinterpret_cast<FunctionWord>(callback);
}

// The frame's creation and destruction. ObjectCreate acts only for the
// registered pair: it creates the HostObject, writes it through handleWord
// and attaches a new instance record of instanceBytes (null when HostAlloc
// gives nothing). ObjectDestroy frees the instance record and leaves the
// instance word as it was.
extern "C" void FrameObjectCreate(Tag family, Tag type,
                                  HostObject** handleWord);
extern "C" void FrameObjectDestroy(HostObject* object);

// The object's instance record, or null for a null handle or record.
template <typename Record>
Record* InstanceOf(HostObject* object) {
  return object ? static_cast<Record*>(object->instance) : nullptr;
}

// The reference number given by DLLInitPrivate, 0 before it.
int FrameReferenceNumber();
