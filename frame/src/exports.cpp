// The five exports every deliverable carries, under their plain names.
#include <cstring>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "frame_state.h"

#if defined(_WIN32)
#define FRAME_EXPORT extern "C" __declspec(dllexport)
#else
#define FRAME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace frame_state {
// Static storage starts zeroed, so after a 537-word copy the last ten words stay null; the
// assertion in Service keeps slots below them.
FunctionWord serviceTable[kLongServiceTable];
int referenceNumber;
}  // namespace frame_state

namespace {

// Copies at most 127 characters and the terminator into a 128-byte text.
void CopyIdentityText(char (&field)[128], const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  // The field is a reference to an array, so sizeof gives 128: a 200-character text keeps its
  // first 127 characters and the terminator lands in field[127].
  const size_t kept = length < sizeof field - 1 ? length : sizeof field - 1;
  std::memcpy(field, text, kept);
  field[kept] = '\0';
}

}  // namespace

int FrameReferenceNumber() { return frame_state::referenceNumber; }

// Must run before any host:: forwarder is called, since they read this copy and not the host's
// array.
FRAME_EXPORT int DLLInitPrivate(FunctionWord* table, int referenceNumber) {
  std::memcpy(
      frame_state::serviceTable, table,
      static_cast<size_t>(kPlugin.serviceTableWords) * sizeof(FunctionWord));
  frame_state::referenceNumber = referenceNumber;
  return referenceNumber;
}

FRAME_EXPORT int DLLInit(FunctionWord* callbacks, PluginInfo* info,
                         void* typeList) {
  CopyIdentityText(info->name, kPlugin.identity.name);
  CopyIdentityText(info->maker, kPlugin.identity.maker);
  CopyIdentityText(info->author, kPlugin.identity.author);
  CopyIdentityText(info->release, kPlugin.identity.release);
  CopyIdentityText(info->contact, kPlugin.identity.contact);
  info->version = kPluginInfoVersion;

  for (const CallbackBinding& binding : kPlugin.callbacks) {
    // A null callback leaves the host's word as it was.
    if (binding.callback) callbacks[binding.word] = binding.callback;
  }

  if (kPlugin.prepare) kPlugin.prepare();

  // Both tags zero means no object type. Registering goes through slot 5 of the copy, so
  // DLLInitPrivate has to precede DLLInit.
  if (kPlugin.family != 0 || kPlugin.type != 0) {
    host::RegisterObjectType(typeList, kPlugin.family, kPlugin.type);
  }
  return 1;
}

FRAME_EXPORT int DLLGetSDKVersion() { return kSdkVersion; }

FRAME_EXPORT int DLLGetReferenceNumber() {
  return frame_state::referenceNumber;
}

FRAME_EXPORT void DLLKill() {
  if (kPlugin.release) kPlugin.release();
}
