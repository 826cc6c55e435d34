// Loading plug-ins: the library and its five exports, DLLInitPrivate,
// DLLInit, DLLKill, and the object types they register.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "standin/host.h"
#include "standin/suggestion.h"
#include "standin/tag_text.h"
#include "support/dynamic_library.h"

namespace standin {

// On failure *why is a phrase to follow the name, as in Open's message: plug-in name "a/b" holds a
// folder separator. On success it is not touched.
bool IsPlainModuleName(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "is empty";
  } else if (name == "." || name == "..") {
    *why = "names a folder";
  } else if (name.find_first_of("/\\") != std::string::npos) {
    *why = "holds a folder separator";
  } else if (name.find(':') != std::string::npos) {
    *why = "holds a drive colon";
  } else if (std::any_of(name.begin(), name.end(), [](char c) {
               // Without the cast, bytes from 0x80 up would be negative where char is signed and
               // be taken for control characters.
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
             })) {
    *why = "holds a control character";
  } else {
    return true;
  }
  return false;
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    // std::tolower is defined only for unsigned char values and EOF, hence the cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

// The form in which names are compared: "Gauge.DLL" and "gauge" both give "gauge". A name that is
// only ".dll" keeps it, so a key is empty only for an empty name.
std::string ModuleKey(const std::string& moduleName) {
  std::string key = Lower(moduleName);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) {
    key.resize(key.size() - 4);
  }
  return key;
}

// As the simulator finds a DLL on Windows: the name may end in ".dll", and
// letter case does not matter.
std::string StandInHost::ModulePath(const std::string& moduleName) const {
  std::string name = moduleName;
  // The key is shorter only when it lost a ".dll", so the same four characters come off here while
  // the name keeps its letter case.
  if (ModuleKey(name).size() < name.size()) name.resize(name.size() - 4);
  const std::string file = name + PluginSuffix();
  const std::string path = moduleDirectory_ + "/" + file;
  std::error_code failure;
  // An exact match wins; the folder is searched only for a name in other letter case.
  if (std::filesystem::exists(path, failure)) return path;
  // With the error code passed in, a folder that is missing or cannot be read ends the loop
  // instead of throwing.
  for (std::filesystem::directory_iterator entry(moduleDirectory_, failure);
       !failure && entry != std::filesystem::directory_iterator();
       entry.increment(failure)) {
    if (Lower(entry->path().filename().string()) == Lower(file)) {
      return entry->path().string();
    }
  }
  // Nothing matched: the path is returned all the same, and Open finds that it does not exist.
  return path;
}

// A misspelt name is the usual cause: the plug-in meant is offered, as the
// command line offers an option meant.
std::string StandInHost::MissingModuleText(
    const std::string& moduleName) const {
  const std::string suffix = PluginSuffix();
  std::vector<std::string> names;
  std::error_code failure;
  for (std::filesystem::directory_iterator entry(moduleDirectory_, failure);
       !failure && entry != std::filesystem::directory_iterator();
       entry.increment(failure)) {
    const std::string file = entry->path().filename().string();
    if (file.size() > suffix.size() &&
        Lower(file.substr(file.size() - suffix.size())) == Lower(suffix)) {
      names.push_back(file.substr(0, file.size() - suffix.size()));
    }
  }
  // A folder is listed in no fixed order; sorting gives Suggestion the names in the same order on
  // each run.
  std::sort(names.begin(), names.end());
  // Module names are matched in any letter case: offered as their keys.
  for (std::string& name : names) name = ModuleKey(name);
  const std::string text =
      "plug-in \"" + moduleName + "\" is not in the modules folder";
  // An empty suggestion means no name to offer, and the message then names the folder searched.
  const std::string nearest = Suggestion(ModuleKey(moduleName), names);
  return nearest.empty() ? text + " " + moduleDirectory_ : text + nearest;
}

namespace {

// The library at `path` as the plug-in `moduleName`, with its five exports
// and its runtime calls routed to the host; null with each fault in
// *faults (a missing export is a fault of its own).
std::unique_ptr<LoadedPlugin> OpenLibrary(const std::string& moduleName,
                                          const std::string& path,
                                          std::vector<std::string>* faults) {
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->name = moduleName;
  std::string why;
  if (!plugin->library.Open(path, &why)) {
    faults->push_back("cannot load plug-in \"" + moduleName + "\": " + why);
    return nullptr;
  }
  // Looks up one export and casts it to the type of its field. A missing one is noted and the
  // lookups go on, so that a single attempt names all that are missing.
  auto resolve = [&](const char* exportName, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        plugin->library.Symbol(exportName));
    if (!slot) {
      faults->push_back("plug-in " + moduleName + " does not export " +
                        exportName);
    }
  };
  resolve("DLLInitPrivate", plugin->initPrivate);
  resolve("DLLInit", plugin->init);
  resolve("DLLGetSDKVersion", plugin->sdkVersion);
  resolve("DLLGetReferenceNumber", plugin->referenceNumber);
  resolve("DLLKill", plugin->kill);
  // Tests the whole list, so the caller must pass *faults in empty.
  if (!faults->empty()) return nullptr;
  // Done before any export is called, so that the plug-in's first call already runs with its
  // runtime calls routed.
  if (!RouteRuntimeCalls(*plugin, &why)) {
    faults->push_back("plug-in " + moduleName + ": " + why);
    return nullptr;
  }
  return plugin;
}

}  // namespace

// Opens the library and adds it to plugins_ but calls none of its exports; Load does that next.
// Each failure is reported and gives null. The pointer stays good as plugins_ grows, because the
// list holds owning pointers.
LoadedPlugin* StandInHost::Open(const std::string& moduleName) {
  std::string why;
  if (!IsPlainModuleName(moduleName, &why)) {
    ReportError(ReportKind::kPluginLoad, "plug-in name \"" + moduleName +
                                             "\" " + why + "; nothing loaded");
    return nullptr;
  }
  std::string path = ModulePath(moduleName);
  std::error_code failure;
  if (!std::filesystem::exists(path, failure)) {
    ReportError(ReportKind::kPluginLoad, MissingModuleText(moduleName));
    return nullptr;
  }
  // A copier may supply another file to load in place of the one found; an empty path means it
  // failed, with the reason in why.
  if (copier_) {
    path = copier_(moduleName, path, &why);
    if (path.empty()) {
      ReportError(ReportKind::kPluginLoad,
                  "cannot load plug-in \"" + moduleName + "\": " + why);
      return nullptr;
    }
  }
  std::vector<std::string> faults;
  std::unique_ptr<LoadedPlugin> plugin = OpenLibrary(moduleName, path, &faults);
  for (std::string& fault : faults) {
    ReportError(ReportKind::kPluginLoad, std::move(fault));
  }
  if (!plugin) return nullptr;
  plugins_.push_back(std::move(plugin));
  return plugins_.back().get();
}

// Opens a build without adding it to plugins_ or reporting anything, so a failure leaves the
// running plug-in as it was. The faults are joined with "; " in *why, which ends up empty on
// success. The result is meant for Replace.
std::unique_ptr<LoadedPlugin> StandInHost::OpenBuild(
    const std::string& moduleName, const std::string& path, std::string* why) {
  std::vector<std::string> faults;
  std::unique_ptr<LoadedPlugin> build = OpenLibrary(moduleName, path, &faults);
  why->clear();
  for (const std::string& fault : faults) {
    *why += (why->empty() ? "" : "; ") + fault;
  }
  return build;
}

// Puts build in the place of old: first everything the host holds for old is taken back, then its
// library is closed, and only then is the new build started. old must be in plugins_ and build
// must not be null. DLLKill is not called here.
LoadedPlugin* StandInHost::Replace(LoadedPlugin& old,
                                   std::unique_ptr<LoadedPlugin> build) {
  // These entries point at the old plug-in; left in, they would keep its types registered to it
  // and make the new build's own registrations fail as duplicates.
  for (auto entry = registrations_.begin(); entry != registrations_.end();) {
    entry = entry->second == &old ? registrations_.erase(entry) : ++entry;
  }
  // What the old build should have given back before it went.
  auto& bitmaps = panel_.MutableBitmaps();
  for (auto bitmap = bitmaps.begin(); bitmap != bitmaps.end();) {
    if (bitmap->second.plugin != old.name) {
      ++bitmap;
      continue;
    }
    ReportWarning(ReportKind::kPluginLoad,
                  "the old build of " + old.name + " left bitmap " +
                      bitmap->second.name + " loaded; the host freed it");
    bitmap = bitmaps.erase(bitmap);
  }
  // The ids are gathered first, so that no object is changed while the world's list is being
  // walked.
  std::vector<uint32_t> leftAlive;
  for (const auto& [id, object] : world_.All()) {
    if (!object.destroyed && object.owner == old.name) leftAlive.push_back(id);
  }
  for (uint32_t id : leftAlive) {
    if (HostObjectRecord* record = RecordById(id)) record->destroyed = true;
    // A result other than 0 is the id of an object record that can now be forgotten.
    if (const uint32_t released = world_.MarkDestroyed(*world_.ById(id))) {
      ReleaseObjectRecord(released);
    }
  }
  if (!leftAlive.empty()) {
    ReportWarning(ReportKind::kPluginLoad,
                  "the old build of " + old.name + " left " +
                      std::to_string(leftAlive.size()) +
                      " world object(s) alive; the host destroyed them");
  }
  // Closed only after the cleaning up above; from here on the old build's function pointers must
  // not be called.
  old.library.Close();

  const auto place =
      std::find_if(plugins_.begin(), plugins_.end(),
                   [&old](const std::unique_ptr<LoadedPlugin>& p) {
                     return p.get() == &old;
                   });
  // Taken now, because build is null once it has been moved into the list.
  LoadedPlugin* fresh = build.get();
  // The old LoadedPlugin is kept, though its library is closed, so pointers to it remain valid.
  // The new one takes its position, which keeps the order of the plug-ins.
  replaced_.push_back(std::move(*place));
  *place = std::move(build);
  InitPrivate(*fresh);
  Init(*fresh);
  return fresh;
}

// Hands over the host's own service table, not a copy. The reference number is stored before the
// call, so PluginByReference finds the plug-in while DLLInitPrivate runs. Each call takes a new
// number, a replacement build's too.
int StandInHost::InitPrivate(LoadedPlugin& plugin) {
  plugin.assignedReference = nextReference_++;
  int result = 0;
  CallAs(plugin, "DLLInitPrivate", [&] {
    result = plugin.initPrivate(services_.data(), plugin.assignedReference);
  });
  return result;
}

// Passes a callback table for the plug-in to fill, zeroed or set from prefill, and keeps an
// untouched copy in callbacksAsPassed to compare with. The last argument, the plug-in's own
// address, is the type list that RegisterType expects back.
int StandInHost::Init(
    LoadedPlugin& plugin,
    const std::array<FunctionWord, kHostCallbackWords>* prefill) {
  plugin.callbacksAsPassed =
      prefill ? *prefill : std::array<FunctionWord, kHostCallbackWords>{};
  plugin.callbacks = plugin.callbacksAsPassed;
  // Fields the plug-in does not write then read as zero, and nothing is left from an earlier Init.
  std::memset(&plugin.info, 0, sizeof plugin.info);
  int result = 0;
  CallAs(plugin, "DLLInit", [&] {
    result = plugin.init(plugin.callbacks.data(), &plugin.info, &plugin);
  });
  // Set whatever DLLInit returned; it says the call was made, not that it succeeded.
  plugin.initialised = true;
  return result;
}

// Null only when the library could not be opened. DLLInitPrivate goes first because it gives the
// plug-in the service table that DLLInit may need.
LoadedPlugin* StandInHost::Load(const std::string& moduleName) {
  LoadedPlugin* plugin = Open(moduleName);
  if (!plugin) return nullptr;
  InitPrivate(*plugin);
  if (Init(*plugin) == 0) {
    // The simulator keeps such a plug-in loaded and calls it on; so does a
    // run, but the author should know.
    Report refused;
    refused.severity = Severity::kWarning;
    refused.kind = ReportKind::kPluginInit;
    // Set by hand because DLLInit has already returned: NoteReport fills in the plug-in and call
    // only when the plug-in is empty, and then from the callback running at that time.
    refused.plugin = plugin->name;
    refused.call = "DLLInit";
    refused.text = "plug-in " + plugin->name +
                   ": DLLInit returned 0 (it did not start); it stays loaded "
                   "and is called as the simulator would";
    NoteReport(std::move(refused));
  }
  return plugin;
}

// The library stays open and the plug-in stays in plugins_; only the flag changes.
void StandInHost::Kill(LoadedPlugin& plugin) {
  CallAs(plugin, "DLLKill", [&] { plugin.kill(); });
  plugin.killed = true;
}

// Null for a number not in use. A replaced build is no longer found, since it has left plugins_.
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
  // The pointer comes from the plug-in, so it is only compared by address until it proves to be
  // one of the loaded ones.
  for (auto& loaded : plugins_) known |= loaded.get() == plugin;
  if (!known) {
    ReportError(ReportKind::kTypeRegistration,
                "RegisterObjectType with a type list the host never gave");
    return;
  }
  // emplace never overwrites, so the first plug-in to register a type keeps it. The same plug-in
  // registering it again is accepted silently; another one gets an error.
  auto [entry, inserted] =
      registrations_.emplace(std::make_pair(family, type), plugin);
  if (!inserted && entry->second != plugin) {
    ReportError(ReportKind::kTypeRegistration,
                "type " + TagText(family) + "/" + TagText(type) +
                    " is already registered by " + entry->second->name);
  }
}

}  // namespace standin
