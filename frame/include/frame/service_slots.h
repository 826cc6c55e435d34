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

#include "frame/records.h"
#include "frame/tags.h"

using SoundHandle = uint32_t;

inline constexpr int kHostServiceWords = 547;
inline constexpr int kShortServiceTable = 537;
inline constexpr int kLongServiceTable = 547;

#define FRAME_SERVICE_SLOT(name, slot, signature) \
  inline constexpr int name = slot;               \
  template <>                                     \
  struct ServiceSlot<slot> {                      \
    using Fn = signature;                         \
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

FRAME_SERVICE_SLOT(kCreatePluginObject, 0, CreatePluginObjectFn);
FRAME_SERVICE_SLOT(kCreateWorldObject, 2, CreateWorldObjectFn);
FRAME_SERVICE_SLOT(kDestroyWorldObject, 4, DestroyWorldObjectFn);
FRAME_SERVICE_SLOT(kRegisterObjectType, 5, RegisterObjectTypeFn);
FRAME_SERVICE_SLOT(kSendDataMessage, 6, SendDataMessageFn);
FRAME_SERVICE_SLOT(kFinishSurface, 11, FinishSurfaceFn);
FRAME_SERVICE_SLOT(kLoadBitmap, 23, LoadBitmapFn);
FRAME_SERVICE_SLOT(kDrawBitmap, 24, DrawBitmapFn);
FRAME_SERVICE_SLOT(kFreeBitmap, 28, FreeBitmapFn);
FRAME_SERVICE_SLOT(kOpenStream, 29, OpenStreamFn);
FRAME_SERVICE_SLOT(kCloseStream, 30, CloseStreamFn);
FRAME_SERVICE_SLOT(kReadObjectFromStream, 34, ReadObjectFromStreamFn);
FRAME_SERVICE_SLOT(kReadInt, 37, ReadIntFn);
FRAME_SERVICE_SLOT(kReadFloat, 39, ReadFloatFn);
FRAME_SERVICE_SLOT(kReadString, 41, ReadStringFn);
FRAME_SERVICE_SLOT(kReadDataMessage, 46, ReadDataMessageFn);
FRAME_SERVICE_SLOT(kLoadSound, 57, LoadSoundFn);
FRAME_SERVICE_SLOT(kStopSound, 58, StopSoundFn);
FRAME_SERVICE_SLOT(kIsSoundPlaying, 59, IsSoundPlayingFn);
FRAME_SERVICE_SLOT(kPlaySound, 60, PlaySoundFn);
FRAME_SERVICE_SLOT(kGetUserVehicle, 115, GetUserVehicleFn);
FRAME_SERVICE_SLOT(kGetObjectPosition, 118, ObjectVectorFn);
FRAME_SERVICE_SLOT(kSetObjectPosition, 119, ObjectVectorFn);
FRAME_SERVICE_SLOT(kGetObjectOrientation, 120, ObjectVectorFn);
FRAME_SERVICE_SLOT(kSetObjectOrientation, 121, ObjectVectorFn);
FRAME_SERVICE_SLOT(kGetObjectAcceleration, 132, ObjectVectorFn);
FRAME_SERVICE_SLOT(kGetObjectName, 144, GetObjectNameFn);
FRAME_SERVICE_SLOT(kSetRadioValue, 174, SetRadioValueFn);
FRAME_SERVICE_SLOT(kIsKeyInputEnabled, 189, IsKeyInputEnabledFn);
FRAME_SERVICE_SLOT(kRelatePositions, 213, RelatePositionsFn);
FRAME_SERVICE_SLOT(kHostAlloc, 249, HostAllocFn);
FRAME_SERVICE_SLOT(kHostFree, 250, HostFreeFn);
FRAME_SERVICE_SLOT(kComputeOrientation, 285, ComputeOrientationFn);
FRAME_SERVICE_SLOT(kGetRadioValue, 338, GetRadioValueFn);
FRAME_SERVICE_SLOT(kGetEngineState, 491, GetEngineStateFn);
FRAME_SERVICE_SLOT(kSetPartKeyframe, 526, SetPartKeyframeFn);
}  // namespace slots

#undef FRAME_SERVICE_SLOT

// Radio selection for GetRadioValue and SetRadioValue.
namespace radio {
inline constexpr int kCom = 1;
inline constexpr int kTransponder = 8;
inline constexpr int kAdf = 64;
inline constexpr int kUnit = 1;
inline constexpr int kActive = 0;
inline constexpr int kStandby = 1;
}  // namespace radio
