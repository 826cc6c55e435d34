// Forwarders from the deliverable's code to the host's table.
#include "frame/host_services.h"

#include "frame_state.h"

using frame_state::Service;

namespace host {

// The saved reference number tells the host which plug-in the object belongs to. The result can be
// null, and FrameObjectCreate tests for that.
HostObject* CreatePluginObject() {
  return Service<slots::kCreatePluginObject>()(frame_state::referenceNumber);
}

// Null on failure reaches the caller unchanged. An object obtained here is given back through
// DestroyWorldObject.
HostObject* CreateWorldObject(const char* path) {
  return Service<slots::kCreateWorldObject>()(path,
                                              frame_state::referenceNumber);
}

void DestroyWorldObject(HostObject* object) {
  Service<slots::kDestroyWorldObject>()(object);
}

// The list pointer is the one the host passed to DLLInit; it is handed on untouched.
void RegisterObjectType(void* typeList, Tag family, Tag type) {
  Service<slots::kRegisterObjectType>()(typeList, family, type);
}

int SendDataMessage(DataMessage* message) {
  return Service<slots::kSendDataMessage>()(message);
}

void FinishSurface(SurfaceRecord* surface, uint32_t colour) {
  Service<slots::kFinishSurface>()(surface, colour);
}

// Passes the caller's own address on. A local copy here would break the rule that the record stays
// in place until FreeBitmap.
void LoadBitmap(BitmapRecord* bitmap) { Service<slots::kLoadBitmap>()(bitmap); }

void DrawBitmap(SurfaceRecord* surface, BitmapRecord* bitmap, int a, int b,
                int c) {
  Service<slots::kDrawBitmap>()(surface, bitmap, a, b, c);
}

void FreeBitmap(BitmapRecord* bitmap) { Service<slots::kFreeBitmap>()(bitmap); }

// Zero means the stream did not open. As with bitmaps, the caller's record itself is passed and
// must not move before CloseStream.
int OpenStream(StreamFile* stream) {
  return Service<slots::kOpenStream>()(stream);
}

void CloseStream(StreamFile* stream) { Service<slots::kCloseStream>()(stream); }

// The host picks the plug-in whose ReadTag gets the tags by the object's reference number, so a
// caller without an object can still have a stream read by its own plug-in.
void ReadObjectFromStream(HostObject* object, StreamFile* stream) {
  if (object) {
    Service<slots::kReadObjectFromStream>()(object, stream);
    return;
  }
  // Lives on this stack frame only, so ReadTag must not keep its address, and it has to cope with
  // a null instance on this path.
  HostObject standIn{};
  standIn.instance = nullptr;
  standIn.referenceNumber = frame_state::referenceNumber;
  Service<slots::kReadObjectFromStream>()(&standIn, stream);
}

void ReadInt(int* value, void* stream) {
  Service<slots::kReadInt>()(value, stream);
}

void ReadFloat(float* value, void* stream) {
  Service<slots::kReadFloat>()(value, stream);
}

// The limit counts the terminator: a limit of 128 leaves room for 127 characters.
void ReadString(char* buffer, int limit, void* stream) {
  Service<slots::kReadString>()(buffer, limit, stream);
}

void ReadDataMessage(DataMessage* message, void* stream) {
  Service<slots::kReadDataMessage>()(message, stream);
}

SoundHandle LoadSound(const char* name) {
  return Service<slots::kLoadSound>()(name);
}

void StopSound(SoundHandle handle) { Service<slots::kStopSound>()(handle); }

int IsSoundPlaying(SoundHandle handle) {
  return Service<slots::kIsSoundPlaying>()(handle);
}

void PlaySound(SoundHandle handle, float volume) {
  Service<slots::kPlaySound>()(handle, volume);
}

void GetUserVehicle(ObjectRef* vehicle) {
  Service<slots::kGetUserVehicle>()(vehicle);
}

void GetObjectPosition(ObjectRef* object, Vector3* position) {
  Service<slots::kGetObjectPosition>()(object, position);
}

void SetObjectPosition(ObjectRef* object, Vector3* position) {
  Service<slots::kSetObjectPosition>()(object, position);
}

void GetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  Service<slots::kGetObjectOrientation>()(object, orientation);
}

void SetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  Service<slots::kSetObjectOrientation>()(object, orientation);
}

void GetObjectAcceleration(ObjectRef* object, Vector3* acceleration) {
  Service<slots::kGetObjectAcceleration>()(object, acceleration);
}

void GetObjectName(ObjectRef* object, char* buffer, int limit) {
  Service<slots::kGetObjectName>()(object, buffer, limit);
}

void SetRadioValue(ObjectRef* vehicle, int radioKind, int unit, float value) {
  Service<slots::kSetRadioValue>()(vehicle, radioKind, unit, value);
}

int IsKeyInputEnabled() { return Service<slots::kIsKeyInputEnabled>()(); }

Vector3 RelatePositions(const Vector3* from, const Vector3* to) {
  // The slot fills the forwarder's own vector; the caller gets a copy.
  Vector3 result{};
  // The slot returns the address of the local result, so that pointer is dropped and the vector
  // goes back by value.
  Service<slots::kRelatePositions>()(&result, from, to);
  return result;
}

// Null when the host has no memory, and the block is not cleared. Release it with HostFree, not
// with free or delete.
void* HostAlloc(size_t bytes) { return Service<slots::kHostAlloc>()(bytes); }

void HostFree(void* block) { Service<slots::kHostFree>()(block); }

// The pair argument must point at two adjacent vectors, and the answer arrives in orientation.
void ComputeOrientation(Vector3* input, Vector3* orientation, Vector3* pair) {
  Service<slots::kComputeOrientation>()(input, orientation, pair);
}

// Returns a double and takes a selector, whereas SetRadioValue takes a float and has none.
double GetRadioValue(ObjectRef* vehicle, int radioKind, int unit,
                     int selector) {
  return Service<slots::kGetRadioValue>()(vehicle, radioKind, unit, selector);
}

int GetEngineState(ObjectRef* vehicle, int engine) {
  return Service<slots::kGetEngineState>()(vehicle, engine);
}

void SetPartKeyframe(ObjectRef* vehicle, const char* partName, int keyframe) {
  Service<slots::kSetPartKeyframe>()(vehicle, partName, keyframe);
}

}  // namespace host
