// The callback record that DLLInit fills.
//
// The host passes an array of at least kCallbackWords function-pointer words;
// the word index is the binding. A plug-in writes only the words it
// implements and leaves every other word as the host put it. The host calls
// the callbacks on its one thread, one call at a time.
#pragma once

#include "abi/records.h"
#include "abi/tags.h"

inline constexpr int kCallbackWords = 18;

enum CallbackIndex : int {
  kDllReset = 0,       // void ()
  kDllRelease = 1,     // void ()
  kObjectDestroy = 2,  // void (HostObject* object)
  kObjectCreate = 4,   // void (Tag family, Tag type, HostObject** handleWord)
  kObjectReset = 5,    // void (HostObject* object), handle not used
  kDllTimeSlice = 6,   // void (float seconds)
  kGaugeDraw = 7,      // int (HostObject* object, SurfaceRecord* surface)
  kReadTag = 8,        // int (HostObject* object, void* stream, Tag tag)
  kGaugeClick = 11,    // int (HostObject*, GaugeArea*, int x, int y, int kind)
  kObjectTimeSlice = 16,  // void (HostObject* object, float seconds)
  kDllKeyEvent = 17,      // void (int keyCode)
};

extern "C" {
using DllResetFn = void (*)(void);
using DllReleaseFn = void (*)(void);
using ObjectDestroyFn = void (*)(HostObject* object);
// handleWord is the host's; the plug-in writes it only for its own pair.
using ObjectCreateFn = void (*)(Tag family, Tag type, HostObject** handleWord);
using ObjectResetFn = void (*)(HostObject* object);
using DllTimeSliceFn = void (*)(float seconds);
using GaugeDrawFn = int (*)(HostObject* object, SurfaceRecord* surface);
// stream is the host's opaque stream value, valid for the call only.
// Returns 1 when the tag was taken, 0 when not.
using ReadTagFn = int (*)(HostObject* object, void* stream, Tag tag);
// kind: 1 for the left mouse button, 2 for the right one.
using GaugeClickFn = int (*)(HostObject* object, GaugeArea* area, int x, int y,
                             int kind);
using ObjectTimeSliceFn = void (*)(HostObject* object, float seconds);
using DllKeyEventFn = void (*)(int keyCode);
}
