// One thin forwarder per host service.
//
// Every call goes through the module's private copy of the host's table,
// installed by DLLInitPrivate. The forwarders pass their arguments through
// unchanged, except where noted: the frame adds the reference number, builds
// a temporary HostObject for a stream read without an object, and copies a
// vector result out of its own storage.
#pragma once

#include <cstddef>

#include "abi/records.h"

namespace host {

// Adds the stored reference number.
HostObject* CreatePluginObject();
// Adds the stored reference number.
HostObject* CreateWorldObject(const char* path);
void DestroyWorldObject(HostObject* object);
void RegisterObjectType(void* typeList, Tag family, Tag type);
int SendDataMessage(DataMessage* message);
void FinishSurface(SurfaceRecord* surface, uint32_t colour);
void LoadBitmap(BitmapRecord* bitmap);
void DrawBitmap(SurfaceRecord* surface, BitmapRecord* bitmap, int a, int b,
                int c);
void FreeBitmap(BitmapRecord* bitmap);
int OpenStream(StreamFile* stream);
void CloseStream(StreamFile* stream);
// With a null object, passes a HostObject built for the call: instance 0,
// the stored reference number and an all-zero ObjectRef. The host then hands
// the stream's tags to the library-level ReadTag.
void ReadObjectFromStream(HostObject* object, StreamFile* stream);
void ReadInt(int* value, void* stream);
void ReadFloat(float* value, void* stream);
void ReadString(char* buffer, int limit, void* stream);
void ReadDataMessage(DataMessage* message, void* stream);
SoundHandle LoadSound(const char* name);
void StopSound(SoundHandle handle);
int IsSoundPlaying(SoundHandle handle);
void PlaySound(SoundHandle handle, float volume);
void GetUserVehicle(ObjectRef* vehicle);
void GetObjectPosition(ObjectRef* object, Vector3* position);
void SetObjectPosition(ObjectRef* object, Vector3* position);
void GetObjectOrientation(ObjectRef* object, Vector3* orientation);
void SetObjectOrientation(ObjectRef* object, Vector3* orientation);
void GetObjectAcceleration(ObjectRef* object, Vector3* acceleration);
void GetObjectName(ObjectRef* object, char* buffer, int limit);
void SetRadioValue(ObjectRef* vehicle, int radioKind, int unit, float value);
int IsKeyInputEnabled();
// Returned by value: the slot fills a vector of the forwarder's own.
Vector3 RelatePositions(const Vector3* from, const Vector3* to);
void* HostAlloc(size_t bytes);
void HostFree(void* block);
void ComputeOrientation(Vector3* input, Vector3* orientation, Vector3* pair);
double GetRadioValue(ObjectRef* vehicle, int radioKind, int unit, int selector);
int GetEngineState(ObjectRef* vehicle, int engine);
void SetPartKeyframe(ObjectRef* vehicle, const char* partName, int keyframe);

}  // namespace host
