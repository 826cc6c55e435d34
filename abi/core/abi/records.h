// Records exchanged with the host, byte for byte.
//
// The host reads and writes these at fixed offsets on its 32-bit platform.
// Records that hold no address have one layout everywhere; the few that hold
// addresses (HostObject, SurfaceRecord) grow on a 64-bit development build,
// and their offsets are asserted only where pointers are 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/tags.h"

// The handle LoadSound returns; 0 is a valid value to ask about.
using SoundHandle = uint32_t;

// A data message: asks a receiver for a datum ("getd") or hands it one
// ("setd"). Owned by whoever sends it; the host reads it during the send and,
// for "getd", writes the value field before returning.
//
// The value field is raw bytes: an "int " value occupies +0x18..+0x1B only, a
// "real" value all eight. Read and write it with the helpers below, never by
// casting, so that an int write cannot touch the upper four bytes.
struct DataMessage {
  Tag id;                  // +0x00 "getd" or "setd"
  Tag dataTag;             // +0x04 the datum
  Tag dataType;            // +0x08 "int ", "real" or 0
  uint8_t reserved0C[12];  // +0x0C never written by a plug-in
  uint8_t value[8];        // +0x18
  uint8_t reserved20[24];  // +0x20 never written by a plug-in
  Tag receiver;            // +0x38 the answering or receiving component
  uint8_t reserved3C[12];  // +0x3C never written by a plug-in
};

static_assert(sizeof(DataMessage) == 72);
static_assert(offsetof(DataMessage, id) == 0x00);
static_assert(offsetof(DataMessage, dataTag) == 0x04);
static_assert(offsetof(DataMessage, dataType) == 0x08);
static_assert(offsetof(DataMessage, reserved0C) == 0x0C);
static_assert(offsetof(DataMessage, value) == 0x18);
static_assert(offsetof(DataMessage, reserved20) == 0x20);
static_assert(offsetof(DataMessage, receiver) == 0x38);
static_assert(offsetof(DataMessage, reserved3C) == 0x3C);

inline int32_t ReadIntValue(const DataMessage& message) {
  int32_t result;
  std::memcpy(&result, message.value, sizeof result);
  return result;
}

inline double ReadRealValue(const DataMessage& message) {
  double result;
  std::memcpy(&result, message.value, sizeof result);
  return result;
}

// Writes bytes +0x18..+0x1B; +0x1C..+0x1F keep what they held.
inline void WriteIntValue(DataMessage& message, int32_t number) {
  std::memcpy(message.value, &number, sizeof number);
}

inline void WriteRealValue(DataMessage& message, double number) {
  std::memcpy(message.value, &number, sizeof number);
}

// The host's reference to one simulated object. Opaque to the plug-ins.
struct ObjectRef {
  uint32_t words[3];
};
static_assert(sizeof(ObjectRef) == 12);

// The host's record of one object; the object handle that callbacks receive
// is its address. The plug-in owns the instance word from ObjectCreate to
// ObjectDestroy; the host owns the rest and may keep more after +0x14.
struct HostObject {
  void* instance;           // +0x00 the plug-in's instance record, or null
  int32_t referenceNumber;  // +0x04 the plug-in the object belongs to
  ObjectRef object;         // +0x08 used with the object services
};

// A text stream to open. Lives on the caller's stack and keeps its address
// from OpenStream until CloseStream.
struct StreamFile {
  char fileName[64];  // +0x00 zero-terminated, relative paths allowed
  char mode[8];       // +0x40 zero-terminated, "rt"
};
static_assert(sizeof(StreamFile) == 72);
static_assert(offsetof(StreamFile, fileName) == 0x00);
static_assert(offsetof(StreamFile, mode) == 0x40);

// Positions, orientations (radians) and accelerations.
struct Vector3 {
  double v[3];  // +0x00, +0x08, +0x10
};
static_assert(sizeof(Vector3) == 24);

// A gauge bitmap. The plug-in writes the file name; the host fills and uses
// the rest between LoadBitmap and FreeBitmap. Module-wide in the plug-in so
// that it keeps one address for that whole time.
struct BitmapRecord {
  char fileName[64];    // +0x00 zero-terminated, written by the plug-in
  uint8_t hostData[8];  // +0x40 the host's
};
static_assert(sizeof(BitmapRecord) == 72);
static_assert(offsetof(BitmapRecord, hostData) == 0x40);

// The host's drawing surface for GaugeDraw. Which extent is the width is the
// host's matter; the plug-ins use only their product.
struct SurfaceRecord {
  uint32_t* pixels;      // +0x00 4 bytes a pixel, null for no buffer
  int32_t hostWord;      // +0x04 the host's
  int32_t firstExtent;   // +0x08
  int32_t secondExtent;  // +0x0C
};

// The record passed to GaugeClick; the plug-ins read only the width.
struct GaugeArea {
  int32_t hostWord;  // +0x00 the host's
  int32_t width;     // +0x04 gauge width in pixels
};
static_assert(sizeof(GaugeArea) == 8);
static_assert(offsetof(GaugeArea, width) == 0x04);

// The identification record that DLLInit fills. The plug-in keeps no pointer
// to it.
struct PluginInfo {
  char name[128];     // +0x000
  char maker[128];    // +0x080
  char author[128];   // +0x100
  char release[128];  // +0x180 release date and version, one text
  char contact[128];  // +0x200
  int32_t version;    // +0x280 always 100
};
static_assert(sizeof(PluginInfo) == 644);
static_assert(offsetof(PluginInfo, maker) == 0x080);
static_assert(offsetof(PluginInfo, author) == 0x100);
static_assert(offsetof(PluginInfo, release) == 0x180);
static_assert(offsetof(PluginInfo, contact) == 0x200);
static_assert(offsetof(PluginInfo, version) == 0x280);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit target: records that hold addresses have the host's layout.
static_assert(sizeof(HostObject) == 20);
static_assert(offsetof(HostObject, instance) == 0x00);
static_assert(offsetof(HostObject, referenceNumber) == 0x04);
static_assert(offsetof(HostObject, object) == 0x08);
static_assert(sizeof(SurfaceRecord) == 16);
static_assert(offsetof(SurfaceRecord, pixels) == 0x00);
static_assert(offsetof(SurfaceRecord, firstExtent) == 0x08);
static_assert(offsetof(SurfaceRecord, secondExtent) == 0x0C);
static_assert(sizeof(void (*)(void)) == 4, "a table word is 4 bytes");
#endif
