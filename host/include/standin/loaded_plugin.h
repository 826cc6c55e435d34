// What the host keeps of each plug-in it loaded and of each object it handed
// out (plugin_loading.cpp, plugin_objects.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/records.h"
#include "support/dynamic_library.h"

namespace standin {

// The callback record the host passes: more words than the 18 it reads.
inline constexpr int kHostCallbackWords = 32;

struct LoadedPlugin {
  std::string name;  // module name, without folder or extension
  DynamicLibrary library;
  DLLInitPrivateFn initPrivate = nullptr;
  DLLInitFn init = nullptr;
  DLLGetSDKVersionFn sdkVersion = nullptr;
  DLLGetReferenceNumberFn referenceNumber = nullptr;
  DLLKillFn kill = nullptr;

  int assignedReference = 0;
  std::array<FunctionWord, kHostCallbackWords> callbacks{};
  std::array<FunctionWord, kHostCallbackWords> callbacksAsPassed{};
  PluginInfo info{};
  bool initialised = false;
  bool killed = false;
  // The object tags its ReadTag has taken so far, in the order first
  // taken: all the host can know of the tags it reads.
  std::vector<Tag> tagsTaken;

  // The callback at a word, or null when the plug-in left it as passed.
  template <typename Fn>
  Fn Callback(CallbackIndex word) const {
    if (callbacks[word] == callbacksAsPassed[word]) return nullptr;
    return reinterpret_cast<Fn>(callbacks[word]);
  }
};

// The host's record behind each HostObject it hands out. HostObject comes
// first, so the handle the plug-ins see is this record's address.
struct HostObjectRecord {
  HostObject abi{};
  LoadedPlugin* plugin = nullptr;
  uint32_t id = 0;
  bool isWorldObject = false;
  bool destroyed = false;
};

}  // namespace standin
