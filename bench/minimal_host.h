// The smallest host that runs the plug-ins through their binary interface:
// every service does the least its contract asks (answers from a few fixed
// values, stores what it is handed), nothing is logged or recorded, and
// nothing is allocated per frame. Measurements through it are the plug-ins'
// own cost plus a few instructions a service.
//
// One host at a time: the services are plain functions and reach it through
// a module-wide pointer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/records.h"
#include "abi/tags.h"
#include "support/dynamic_library.h"

namespace bench {

// A text stream as the host would read it from a file: tags and items.
struct StreamItem {
  bool isTag;
  std::string text;  // the tag's four characters, or the item
};
using StreamText = std::vector<StreamItem>;

// Items of a stream under construction.
class StreamWriter {
 public:
  StreamWriter& Tag(const char* fourCharacters);
  StreamWriter& Item(std::string text);
  StreamText Take() { return std::move(items_); }

 private:
  StreamText items_;
};

struct LoadedPlugin {
  standin::DynamicLibrary library;
  FunctionWord callbacks[kCallbackWords] = {};
  int referenceNumber = 0;

  template <typename Fn>
  Fn Callback(CallbackIndex index) const {
    return reinterpret_cast<Fn>(callbacks[index]);
  }
};

// What the services answer and what they were last handed.
struct HostWorld {
  int engineState = 2;
  double radioValues[3] = {118.1, 121.5, 350.0};  // active, standby, ADF
  Vector3 position{{100.0, 200.0, 30.0}};
  Vector3 orientation{{0.1, 0.7, 0.0}};
  Vector3 acceleration{{0.0, 30.27777, 0.0}};
  char vehicleName[64] = "KX9 Kestrel";
  // Data answered to "getd" and taken from "setd": a small open-addressed
  // table by data tag, tag 0 marking a free slot.
  struct Datum {
    Tag tag;
    uint8_t value[8];
  };
  static constexpr unsigned kDataSlots = 16;
  Datum data[kDataSlots] = {};
  unsigned dataCount = 0;
  // Counts, so that the work cannot be optimised away unseen.
  uint64_t messages = 0;
  uint64_t keyframes = 0;
  uint64_t placements = 0;
};

class MinimalHost {
 public:
  MinimalHost();
  ~MinimalHost();
  MinimalHost(const MinimalHost&) = delete;
  MinimalHost& operator=(const MinimalHost&) = delete;

  // Loads modules/<name>.so beside the executable (or in the folder the
  // environment's KX9_MODULE_DIR names, to measure another build) and starts
  // it; null on failure (the reason in *error).
  LoadedPlugin* Load(const std::string& name, std::string* error);

  // A file the plug-ins may open by this name.
  void AddFile(const std::string& name, StreamText text);

  // An object of the plug-in's type, its definition tags read from text.
  HostObject* CreateObject(LoadedPlugin& plugin, Tag family, Tag type,
                           const StreamText& definition = {});
  void DestroyObject(LoadedPlugin& plugin, HostObject* object);

  // A gauge surface of 240 x 96 pixels.
  SurfaceRecord& Surface() { return surface_; }

  HostWorld& World() { return world_; }
  void Hold(Tag dataTag, int32_t value);
  void Hold(Tag dataTag, double value);

  // Called by the services.
  static MinimalHost& Current() { return *current_; }
  LoadedPlugin* PluginByReference(int referenceNumber);
  const StreamText* File(const std::string& name) const;
  HostObject* NewObject(int referenceNumber);

 private:
  static MinimalHost* current_;

  HostWorld world_;
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
  std::vector<std::unique_ptr<HostObject>> objects_;
  // Plug-in objects alive, destroyed with the host before DLLKill.
  std::vector<std::pair<LoadedPlugin*, HostObject*>> alive_;
  std::map<std::string, StreamText> files_;
  std::vector<uint32_t> pixels_;
  SurfaceRecord surface_{};
};

}  // namespace bench
