// The host's service table: slot numbers and the signature behind each.
//
// The host hands DLLInitPrivate an array of function-pointer words; a service
// is bound by its slot index and called with the platform's C convention.
// The host's table has kHostServiceWords slots; a plug-in copies the first
// 537 or 547 of them. Every slot not listed here exists in the host's table
// and is never called by the plug-ins.
//
// Ownership: every record passed by address belongs to the caller and is
// valid for the call only, unless the service says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/exports.h"
#include "abi/records.h"
#include "abi/tags.h"

inline constexpr int kHostServiceWords = 547;

extern "C" {
// A new HostObject for the plug-in with this reference number.
using CreatePluginObjectFn = HostObject* (*)(int referenceNumber);
// A world object built from the definition file at path; null on failure.
using CreateWorldObjectFn = HostObject* (*)(const char* path,
                                            int referenceNumber);
using DestroyWorldObjectFn = void (*)(HostObject* object);
using RegisterObjectTypeFn = void (*)(void* typeList, Tag family, Tag type);
// "getd": value written before return. "setd": value handed on.
using SendDataMessageFn = int (*)(DataMessage* message);
using FinishSurfaceFn = void (*)(SurfaceRecord* surface, uint32_t colour);
// The record stays at one address from LoadBitmap until FreeBitmap.
using LoadBitmapFn = void (*)(BitmapRecord* bitmap);
using DrawBitmapFn = void (*)(SurfaceRecord* surface, BitmapRecord* bitmap,
                              int a, int b, int c);
using FreeBitmapFn = void (*)(BitmapRecord* bitmap);
// Nonzero when open. The record stays at one address until CloseStream.
using OpenStreamFn = int (*)(StreamFile* stream);
using CloseStreamFn = void (*)(StreamFile* stream);
// Hands each tag of the stream to ReadTag of the plug-in that object's
// reference number names.
using ReadObjectFromStreamFn = void (*)(HostObject* object, StreamFile* stream);
using ReadIntFn = void (*)(int* value, void* stream);
using ReadFloatFn = void (*)(float* value, void* stream);
// At most limit bytes including the terminator.
using ReadStringFn = void (*)(char* buffer, int limit, void* stream);
using ReadDataMessageFn = void (*)(DataMessage* message, void* stream);
using LoadSoundFn = SoundHandle (*)(const char* name);
using StopSoundFn = void (*)(SoundHandle handle);
using IsSoundPlayingFn = int (*)(SoundHandle handle);
using PlaySoundFn = void (*)(SoundHandle handle, float volume);
using GetUserVehicleFn = void (*)(ObjectRef* vehicle);
using ObjectVectorFn = void (*)(ObjectRef* object, Vector3* vector);
using GetObjectNameFn = void (*)(ObjectRef* object, char* buffer, int limit);
using SetRadioValueFn = void (*)(ObjectRef* vehicle, int radioKind, int unit,
                                 float value);
using IsKeyInputEnabledFn = int (*)(void);
// Fills result and returns it.
using RelatePositionsFn = Vector3* (*)(Vector3* result, const Vector3* from,
                                       const Vector3* to);
// Null when no memory; the contents are not cleared.
using HostAllocFn = void* (*)(size_t bytes);
using HostFreeFn = void (*)(void* block);
// pair points at two vectors; the orientation is left in the second argument.
using ComputeOrientationFn = void (*)(Vector3* input, Vector3* orientation,
                                      Vector3* pair);
using GetRadioValueFn = double (*)(ObjectRef* vehicle, int radioKind, int unit,
                                   int selector);
using GetEngineStateFn = int (*)(ObjectRef* vehicle, int engine);
using SetPartKeyframeFn = void (*)(ObjectRef* vehicle, const char* partName,
                                   int keyframe);
}

// Every service the host's table holds, in slot order: its name, slot and
// signature. The one list of them: the slot constants below and the names
// the host prints ("slot 6, SendDataMessage") both come from it.
#define ABI_SERVICES(X)                               \
  X(CreatePluginObject, 0, CreatePluginObjectFn)      \
  X(CreateWorldObject, 2, CreateWorldObjectFn)        \
  X(DestroyWorldObject, 4, DestroyWorldObjectFn)      \
  X(RegisterObjectType, 5, RegisterObjectTypeFn)      \
  X(SendDataMessage, 6, SendDataMessageFn)            \
  X(FinishSurface, 11, FinishSurfaceFn)               \
  X(LoadBitmap, 23, LoadBitmapFn)                     \
  X(DrawBitmap, 24, DrawBitmapFn)                     \
  X(FreeBitmap, 28, FreeBitmapFn)                     \
  X(OpenStream, 29, OpenStreamFn)                     \
  X(CloseStream, 30, CloseStreamFn)                   \
  X(ReadObjectFromStream, 34, ReadObjectFromStreamFn) \
  X(ReadInt, 37, ReadIntFn)                           \
  X(ReadFloat, 39, ReadFloatFn)                       \
  X(ReadString, 41, ReadStringFn)                     \
  X(ReadDataMessage, 46, ReadDataMessageFn)           \
  X(LoadSound, 57, LoadSoundFn)                       \
  X(StopSound, 58, StopSoundFn)                       \
  X(IsSoundPlaying, 59, IsSoundPlayingFn)             \
  X(PlaySound, 60, PlaySoundFn)                       \
  X(GetUserVehicle, 115, GetUserVehicleFn)            \
  X(GetObjectPosition, 118, ObjectVectorFn)           \
  X(SetObjectPosition, 119, ObjectVectorFn)           \
  X(GetObjectOrientation, 120, ObjectVectorFn)        \
  X(SetObjectOrientation, 121, ObjectVectorFn)        \
  X(GetObjectAcceleration, 132, ObjectVectorFn)       \
  X(GetObjectName, 144, GetObjectNameFn)              \
  X(SetRadioValue, 174, SetRadioValueFn)              \
  X(IsKeyInputEnabled, 189, IsKeyInputEnabledFn)      \
  X(RelatePositions, 213, RelatePositionsFn)          \
  X(HostAlloc, 249, HostAllocFn)                      \
  X(HostFree, 250, HostFreeFn)                        \
  X(ComputeOrientation, 285, ComputeOrientationFn)    \
  X(GetRadioValue, 338, GetRadioValueFn)              \
  X(GetEngineState, 491, GetEngineStateFn)            \
  X(SetPartKeyframe, 526, SetPartKeyframeFn)

namespace slots {
// Each service's slot and signature. ServiceSlot<S>::Fn is the pointer type
// stored in slot S.
template <int Slot>
struct ServiceSlot;

#define ABI_SERVICE_SLOT(name, slot, signature) \
  inline constexpr int k##name = slot;          \
  template <>                                   \
  struct ServiceSlot<slot> {                    \
    using Fn = signature;                       \
  };
ABI_SERVICES(ABI_SERVICE_SLOT)
#undef ABI_SERVICE_SLOT

struct NamedSlot {
  int slot;
  const char* name;
};

#define ABI_NAMED_SLOT(name, slot, signature) NamedSlot{slot, #name},
inline constexpr NamedSlot kNamedSlots[] = {ABI_SERVICES(ABI_NAMED_SLOT)};
#undef ABI_NAMED_SLOT

// The name of the service in that slot, or null for a slot none is listed
// in.
constexpr const char* ServiceName(int slot) {
  for (const NamedSlot& named : kNamedSlots) {
    if (named.slot == slot) return named.name;
  }
  return nullptr;
}
}  // namespace slots

#undef ABI_SERVICES
