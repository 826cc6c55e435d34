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

#define ABI_SERVICE_SLOT(name, slot, signature) \
  inline constexpr int name = slot;             \
  template <>                                   \
  struct ServiceSlot<slot> {                    \
    using Fn = signature;                       \
  }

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

namespace slots {
// Each service's slot and signature. ServiceSlot<S>::Fn is the pointer type
// stored in slot S.
template <int Slot>
struct ServiceSlot;

ABI_SERVICE_SLOT(kCreatePluginObject, 0, CreatePluginObjectFn);
ABI_SERVICE_SLOT(kCreateWorldObject, 2, CreateWorldObjectFn);
ABI_SERVICE_SLOT(kDestroyWorldObject, 4, DestroyWorldObjectFn);
ABI_SERVICE_SLOT(kRegisterObjectType, 5, RegisterObjectTypeFn);
ABI_SERVICE_SLOT(kSendDataMessage, 6, SendDataMessageFn);
ABI_SERVICE_SLOT(kFinishSurface, 11, FinishSurfaceFn);
ABI_SERVICE_SLOT(kLoadBitmap, 23, LoadBitmapFn);
ABI_SERVICE_SLOT(kDrawBitmap, 24, DrawBitmapFn);
ABI_SERVICE_SLOT(kFreeBitmap, 28, FreeBitmapFn);
ABI_SERVICE_SLOT(kOpenStream, 29, OpenStreamFn);
ABI_SERVICE_SLOT(kCloseStream, 30, CloseStreamFn);
ABI_SERVICE_SLOT(kReadObjectFromStream, 34, ReadObjectFromStreamFn);
ABI_SERVICE_SLOT(kReadInt, 37, ReadIntFn);
ABI_SERVICE_SLOT(kReadFloat, 39, ReadFloatFn);
ABI_SERVICE_SLOT(kReadString, 41, ReadStringFn);
ABI_SERVICE_SLOT(kReadDataMessage, 46, ReadDataMessageFn);
ABI_SERVICE_SLOT(kLoadSound, 57, LoadSoundFn);
ABI_SERVICE_SLOT(kStopSound, 58, StopSoundFn);
ABI_SERVICE_SLOT(kIsSoundPlaying, 59, IsSoundPlayingFn);
ABI_SERVICE_SLOT(kPlaySound, 60, PlaySoundFn);
ABI_SERVICE_SLOT(kGetUserVehicle, 115, GetUserVehicleFn);
ABI_SERVICE_SLOT(kGetObjectPosition, 118, ObjectVectorFn);
ABI_SERVICE_SLOT(kSetObjectPosition, 119, ObjectVectorFn);
ABI_SERVICE_SLOT(kGetObjectOrientation, 120, ObjectVectorFn);
ABI_SERVICE_SLOT(kSetObjectOrientation, 121, ObjectVectorFn);
ABI_SERVICE_SLOT(kGetObjectAcceleration, 132, ObjectVectorFn);
ABI_SERVICE_SLOT(kGetObjectName, 144, GetObjectNameFn);
ABI_SERVICE_SLOT(kSetRadioValue, 174, SetRadioValueFn);
ABI_SERVICE_SLOT(kIsKeyInputEnabled, 189, IsKeyInputEnabledFn);
ABI_SERVICE_SLOT(kRelatePositions, 213, RelatePositionsFn);
ABI_SERVICE_SLOT(kHostAlloc, 249, HostAllocFn);
ABI_SERVICE_SLOT(kHostFree, 250, HostFreeFn);
ABI_SERVICE_SLOT(kComputeOrientation, 285, ComputeOrientationFn);
ABI_SERVICE_SLOT(kGetRadioValue, 338, GetRadioValueFn);
ABI_SERVICE_SLOT(kGetEngineState, 491, GetEngineStateFn);
ABI_SERVICE_SLOT(kSetPartKeyframe, 526, SetPartKeyframeFn);
}  // namespace slots

#undef ABI_SERVICE_SLOT
