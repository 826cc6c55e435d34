#include "standin/host.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace standin {

namespace {
StandInHost* current = nullptr;
}

StandInHost::StandInHost(std::string moduleDirectory)
    : moduleDirectory_(std::move(moduleDirectory)),
      memory_([this](const std::string& text) { ReportError(text); }),
      previous_(current) {
  InstallServices();
  current = this;
}

StandInHost::~StandInHost() {
  // Libraries go before the memory they may still point into is released;
  // their destructors run nothing of the plug-in's beyond unloading.
  plugins_.clear();
  current = previous_;
}

StandInHost& StandInHost::Current() {
  if (!current) throw std::logic_error("no stand-in host is alive");
  return *current;
}

// As the simulator finds a DLL on Windows: the name may end in ".dll", and
// letter case does not matter.
std::string StandInHost::ModulePath(const std::string& moduleName) const {
  auto lower = [](std::string text) {
    for (char& c : text) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  std::string name = moduleName;
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dll") {
    name.resize(name.size() - 4);
  }
  const std::string file = name + PluginSuffix();
  const std::string path = moduleDirectory_ + "/" + file;
  std::error_code failure;
  if (std::filesystem::exists(path, failure)) return path;
  for (std::filesystem::directory_iterator entry(moduleDirectory_, failure);
       !failure && entry != std::filesystem::directory_iterator();
       entry.increment(failure)) {
    if (lower(entry->path().filename().string()) == lower(file)) {
      return entry->path().string();
    }
  }
  return path;
}

LoadedPlugin* StandInHost::Open(const std::string& moduleName) {
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->name = moduleName;
  std::string why;
  if (!plugin->library.Open(ModulePath(moduleName), &why)) {
    ReportError("plug-in " + moduleName + ": " + why);
    return nullptr;
  }
  auto resolve = [&](const char* exportName, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        plugin->library.Symbol(exportName));
    if (!slot) {
      ReportError("plug-in " + moduleName + " does not export " + exportName);
    }
    return slot != nullptr;
  };
  bool complete = resolve("DLLInitPrivate", plugin->initPrivate);
  complete &= resolve("DLLInit", plugin->init);
  complete &= resolve("DLLGetSDKVersion", plugin->sdkVersion);
  complete &= resolve("DLLGetReferenceNumber", plugin->referenceNumber);
  complete &= resolve("DLLKill", plugin->kill);
  if (!complete) return nullptr;
  plugins_.push_back(std::move(plugin));
  return plugins_.back().get();
}

int StandInHost::InitPrivate(LoadedPlugin& plugin) {
  plugin.assignedReference = nextReference_++;
  int result = 0;
  CallInto(plugin, [&] {
    result = plugin.initPrivate(services_.data(), plugin.assignedReference);
  });
  return result;
}

int StandInHost::Init(
    LoadedPlugin& plugin,
    const std::array<FunctionWord, kHostCallbackWords>* prefill) {
  plugin.callbacksAsPassed =
      prefill ? *prefill : std::array<FunctionWord, kHostCallbackWords>{};
  plugin.callbacks = plugin.callbacksAsPassed;
  std::memset(&plugin.info, 0, sizeof plugin.info);
  int result = 0;
  CallInto(plugin, [&] {
    result = plugin.init(plugin.callbacks.data(), &plugin.info, &plugin);
  });
  plugin.initialised = true;
  return result;
}

LoadedPlugin* StandInHost::Load(const std::string& moduleName) {
  LoadedPlugin* plugin = Open(moduleName);
  if (!plugin) return nullptr;
  InitPrivate(*plugin);
  Init(*plugin);
  return plugin;
}

void StandInHost::Kill(LoadedPlugin& plugin) {
  CallInto(plugin, [&] { plugin.kill(); });
  plugin.killed = true;
}

LoadedPlugin* StandInHost::PluginByReference(int referenceNumber) {
  for (auto& plugin : plugins_) {
    if (plugin->assignedReference == referenceNumber) return plugin.get();
  }
  return nullptr;
}

LoadedPlugin* StandInHost::RegisteredFor(Tag family, Tag type) const {
  auto found = registrations_.find({family, type});
  return found == registrations_.end() ? nullptr : found->second;
}

void StandInHost::RegisterType(void* typeList, Tag family, Tag type) {
  auto* plugin = static_cast<LoadedPlugin*>(typeList);
  bool known = false;
  for (auto& loaded : plugins_) known |= loaded.get() == plugin;
  if (!known) {
    ReportError("RegisterObjectType with a type list the host never gave");
    return;
  }
  auto [entry, inserted] =
      registrations_.emplace(std::make_pair(family, type), plugin);
  if (!inserted && entry->second != plugin) {
    ReportError("type " + TagText(family) + "/" + TagText(type) +
                " is already registered by " + entry->second->name);
  }
}

HostObject* StandInHost::CreateObject(Tag family, Tag type) {
  LoadedPlugin* plugin = RegisteredFor(family, type);
  if (!plugin) {
    ReportError("no plug-in registered the type " + TagText(family) + "/" +
                TagText(type));
    return nullptr;
  }
  auto create = plugin->Callback<ObjectCreateFn>(kObjectCreate);
  if (!create) {
    ReportError("plug-in " + plugin->name + " registered " + TagText(type) +
                " but has no ObjectCreate");
    return nullptr;
  }
  HostObject* handle = nullptr;
  CallInto(*plugin, [&] { create(family, type, &handle); });
  return handle;
}

void StandInHost::ReadObjectTags(HostObject* object, TextStream& stream) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) {
    ReportError("ReadObjectTags for an object of no loaded plug-in");
    return;
  }
  auto readTag = plugin->Callback<ReadTagFn>(kReadTag);
  while (!stream.AtEnd()) {
    if (stream.PeekIsTag(kEndBlock)) {
      stream.NextTag();
      return;
    }
    const std::string where = stream.Where();
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      const int skipped = stream.SkipToNextTag();
      ReportWarning(where + ": " + std::to_string(skipped) +
                    " item(s) outside any tag skipped");
      continue;
    }
    if (*tag == kBeginBlock) {
      ReportWarning(where + ": nested block skipped");
      int depth = 1;
      while (!stream.AtEnd() && depth > 0) {
        if (stream.PeekIsTag(kBeginBlock)) ++depth;
        if (stream.PeekIsTag(kEndBlock)) --depth;
        if (!stream.NextTag()) stream.TakeItemsToNextTag();
      }
      continue;
    }
    int taken = 0;
    if (readTag) {
      CallInto(*plugin, [&] { taken = readTag(object, &stream, *tag); });
    }
    const int left = stream.SkipToNextTag();
    if (!taken) {
      ReportWarning(where + ": " + plugin->name + " declined <" +
                    TagText(*tag) + ">");
    } else if (left > 0) {
      ReportWarning(where + ": " + std::to_string(left) + " item(s) after <" +
                    TagText(*tag) + "> left unread");
    }
  }
}

void StandInHost::ReadObjectTags(HostObject* object, const std::string& text) {
  TextStream stream("object text", text);
  if (!stream.Error().empty()) ReportError(stream.Error());
  stream.SetWarn([this](const std::string& t) { ReportWarning(t); });
  ReadObjectTags(object, stream);
}

void StandInHost::ResetObject(HostObject* object) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return;
  if (auto reset = plugin->Callback<ObjectResetFn>(kObjectReset)) {
    CallInto(*plugin, [&] { reset(object); });
  }
}

void StandInHost::TimeSlice(HostObject* object, float seconds) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return;
  if (auto slice = plugin->Callback<ObjectTimeSliceFn>(kObjectTimeSlice)) {
    CallInto(*plugin, [&] { slice(object, seconds); });
  }
}

void StandInHost::DestroyObject(HostObject* object) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return;
  if (auto destroy = plugin->Callback<ObjectDestroyFn>(kObjectDestroy)) {
    CallInto(*plugin, [&] { destroy(object); });
  }
  if (HostObjectRecord* record = RecordOf(object)) record->destroyed = true;
}

void StandInHost::DllTimeSlice(LoadedPlugin& plugin, float seconds) {
  if (auto slice = plugin.Callback<DllTimeSliceFn>(kDllTimeSlice)) {
    CallInto(plugin, [&] { slice(seconds); });
  }
}

void StandInHost::DllReset(LoadedPlugin& plugin) {
  if (auto reset = plugin.Callback<DllResetFn>(kDllReset)) {
    CallInto(plugin, [&] { reset(); });
  }
}

void StandInHost::DllKeyEvent(LoadedPlugin& plugin, int keyCode) {
  if (auto key = plugin.Callback<DllKeyEventFn>(kDllKeyEvent)) {
    CallInto(plugin, [&] { key(keyCode); });
  }
}

HostObjectRecord* StandInHost::NewObjectRecord(int referenceNumber,
                                               bool isWorldObject) {
  auto record = std::make_unique<HostObjectRecord>();
  record->abi.instance = nullptr;
  record->abi.referenceNumber = referenceNumber;
  record->id = nextObjectId_++;
  record->abi.object.words[0] = isWorldObject ? 3u : 1u;
  record->abi.object.words[1] = record->id;
  record->abi.object.words[2] = 0;
  record->plugin = PluginByReference(referenceNumber);
  record->isWorldObject = isWorldObject;
  objects_.push_back(std::move(record));
  return objects_.back().get();
}

HostObjectRecord* StandInHost::RecordOf(const HostObject* object) {
  for (auto& record : objects_) {
    if (&record->abi == object) return record.get();
  }
  return nullptr;
}

LoadedPlugin* StandInHost::PluginOf(const HostObject* object) {
  if (!object) return nullptr;
  if (HostObjectRecord* record = RecordOf(object)) {
    if (record->plugin) return record->plugin;
  }
  return PluginByReference(object->referenceNumber);
}

ObjectRef StandInHost::UserVehicle() const {
  ObjectRef vehicle{};
  vehicle.words[0] = 2;  // the user's aircraft
  vehicle.words[1] = 1;
  return vehicle;
}

bool StandInHost::IsUserVehicle(const ObjectRef* ref) const {
  const ObjectRef user = UserVehicle();
  return ref && std::memcmp(ref, &user, sizeof user) == 0;
}

void StandInHost::InstallServices() {
  InstallCoreServices();
  InstallAircraftServices();
  InstallThrottleServices();
  InstallWorldObjectServices();
  InstallSceneServices();
  InstallPanelServices();
}

void StandInHost::ReportError(const std::string& text) {
  errors_.push_back(text);
  if (reportSink_) reportSink_("error: " + text);
}

void StandInHost::ReportWarning(const std::string& text) {
  warnings_.push_back(text);
  if (reportSink_) reportSink_("warning: " + text);
}

void StandInHost::NoteRunEvent(std::string who, std::string what) {
  runEvents_.emplace_back(std::move(who), std::move(what));
}

std::vector<std::pair<std::string, std::string>> StandInHost::TakeRunEvents() {
  return std::exchange(runEvents_, {});
}

void StandInHost::RecordCall(int slot, std::string text) {
  calls_.push_back({slot, callingPlugin_, std::move(text)});
}

TextStream* StandInHost::OpenedStream(const StreamFile* file) {
  auto found = openStreams_.find(file);
  return found == openStreams_.end() ? nullptr : found->second.get();
}

std::string StandInHost::ResolvePath(std::string name) const {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const bool absolute =
      (!name.empty() && name[0] == '/') || (name.size() > 1 && name[1] == ':');
  return absolute ? name : streamFolder_ + "/" + name;
}

int StandInHost::OpenStreamFile(StreamFile* file) {
  const std::string path = ResolvePath(std::string(
      file->fileName, strnlen(file->fileName, sizeof file->fileName)));
  const std::optional<std::string> text = TextStream::ReadFile(path);
  if (!text) {
    ReportWarning("OpenStream: cannot read " + path);
    return 0;
  }
  auto stream = std::make_unique<TextStream>(path, *text);
  if (!stream->Error().empty()) {
    ReportError("OpenStream: " + stream->Error());
    return 0;
  }
  stream->SetWarn([this](const std::string& t) { ReportWarning(t); });
  openStreams_[file] = std::move(stream);
  return 1;
}

void StandInHost::CloseStreamFile(StreamFile* file) {
  if (openStreams_.erase(file) == 0) {
    ReportError("CloseStream of a stream that is not open");
  }
}

void StandInHost::ReadStreamForObject(HostObject* object, StreamFile* file) {
  TextStream* stream = OpenedStream(file);
  if (!stream) {
    ReportError("ReadObjectFromStream on a stream that is not open");
    return;
  }
  ReadObjectTags(object, *stream);
}

}  // namespace standin
