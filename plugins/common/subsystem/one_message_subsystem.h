// The shape shared by the subsystems whose objects each carry one
// DataMessage: a type under "subs", the frame's ObjectCreate and
// ObjectDestroy, a time slice, a reset of the module's message records and,
// for some, a ReadTag. The instance record is one DataMessage allocated by
// the frame.
#pragma once

#include "abi/callbacks.h"
#include "abi/records.h"
#include "abi/tags.h"
#include "frame/plugin.h"

struct OneMessageSubsystem {
  PluginIdentity identity;
  int serviceTableWords;  // kShortServiceTable or kLongServiceTable
  Tag type;               // registered under "subs"
  bool clearInstance;     // the instance message starts as zero bytes
  ReadTagFn readTag;      // null: the object takes no tags
  ObjectTimeSliceFn timeSlice;
  ObjectResetFn reset;
};

// Callbacks are written in the order ObjectCreate, ReadTag (when given),
// ObjectTimeSlice, ObjectDestroy, ObjectReset.
inline PluginDescription Describe(const OneMessageSubsystem& subsystem) {
  PluginDescription description{subsystem.identity,
                                subsystem.serviceTableWords,
                                tags::kSubsystem,
                                subsystem.type,
                                sizeof(DataMessage),
                                subsystem.clearInstance,
                                {},
                                nullptr,
                                nullptr};
  int next = 0;
  description.callbacks[next++] = {kObjectCreate, AsWord(FrameObjectCreate)};
  if (subsystem.readTag) {
    description.callbacks[next++] = {kReadTag, AsWord(subsystem.readTag)};
  }
  description.callbacks[next++] = {kObjectTimeSlice,
                                   AsWord(subsystem.timeSlice)};
  description.callbacks[next++] = {kObjectDestroy, AsWord(FrameObjectDestroy)};
  description.callbacks[next++] = {kObjectReset, AsWord(subsystem.reset)};
  return description;
}
