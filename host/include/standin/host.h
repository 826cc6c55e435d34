// The stand-in host: loads plug-ins by file name, hands each a reference
// number, a 547-slot service table, a callback record and a type list, and
// drives their objects as the simulator would.
//
// Host services are plain functions without a context argument, so one host
// is current at a time: the one most recently constructed and still alive.
// Everything a plug-in does is visible through the host: messages on the bus,
// memory accounting, the call log, and the errors and warnings it noted.
//
// Each area of the host keeps its state in a header of its own and its
// services in src/<area>_services.cpp; the members below are grouped by the
// file that defines them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "abi/records.h"
#include "abi/service_table.h"
#include "standin/data_bus.h"
#include "standin/host_memory.h"
#include "standin/loaded_plugin.h"
#include "standin/panel.h"
#include "standin/plugin_runtime.h"
#include "standin/report.h"
#include "standin/run_event.h"
#include "standin/scene.h"
#include "standin/service_call.h"
#include "standin/text_stream.h"
#include "standin/throttle_linkage.h"
#include "standin/user_aircraft.h"
#include "standin/world_objects.h"

namespace standin {

class HostInternals;

// Whether a module name is a plain name: not empty, not "." or "..", no
// folder separator, drive colon or control character. False with *why
// ("holds a folder separator", ...) otherwise.
bool IsPlainModuleName(const std::string& name, std::string* why);
// What a module name means, as Windows matches file names: in lower case,
// without ".dll" ("KeyAnim.DLL" and "keyanim" are one plug-in).
std::string ModuleKey(const std::string& moduleName);

class StandInHost {
 public:
  // --- host.cpp: the host itself, its reports and its call log ---
  explicit StandInHost(std::string moduleDirectory);
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  static StandInHost& Current() {
    if (!current_) NoCurrentHost();
    return *current_;
  }
  static bool HasCurrent() { return current_ != nullptr; }

  // The table handed to DLLInitPrivate; a test may replace a slot.
  std::array<FunctionWord, kHostServiceWords>& Services() { return services_; }

  // The first kKeptReports errors, and the first kKeptReports distinct
  // warnings, as records and as their placed texts; the counts take in every
  // one. A file can provoke any number of reports, so no more are kept.
  static constexpr size_t kKeptReports = 1000;
  const std::vector<Report>& Reports() const { return reports_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  uint64_t ErrorCount() const { return errorCount_; }
  uint64_t WarningCount() const { return warningCount_; }
  // For tests that provoke errors on purpose.
  void ClearErrors();
  // Notes a report. One without a plug-in is charged to the plug-in whose
  // call is running; one without a place gets the place set by
  // SetReportPlace; while a run goes on it carries the simulated time.
  // A warning goes to the sink the first time its text comes; repeats are
  // only counted, and ReportRepeatedWarnings tells how often each came.
  void NoteReport(Report report);
  void ReportError(ReportKind kind, std::string text, SourcePlace where = {});
  void ReportWarning(ReportKind kind, std::string text, SourcePlace where = {});
  void ReportRepeatedWarnings();
  // Where reports also go as they happen (the command line's standard
  // error, the checker); none by default. `repeats` is above 1 only when
  // ReportRepeatedWarnings tells how often a warning came in all.
  using ReportSink =
      std::function<void(const Report& report, uint64_t repeats)>;
  void SetReportSink(ReportSink sink) { reportSink_ = std::move(sink); }
  // The place of the definition being read (a <plug> line, an object
  // block), for reports that have none of their own; empty for none.
  void SetReportPlace(SourcePlace where) { reportPlace_ = std::move(where); }
  // Whether reports carry the simulated time (a run is going).
  void SetReportsTimed(bool timed) { reportsTimed_ = timed; }

  // Every service call since the last ClearCalls, while recording is on (it
  // is by default).
  const std::vector<ServiceCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  void SetRecordingCalls(bool on) { recordingCalls_ = on; }
  bool RecordingCalls() const { return recordingCalls_; }

  // Calls fn(args...) as the plug-in's export or callback named `call`
  // ("ObjectCreate"): the services it reaches see the plug-in as their
  // caller, and host memory taken meanwhile remembers the plug-in and the
  // call. For calling one of a plug-in's callbacks, or a service on its
  // behalf, directly.
  template <typename Fn, typename... Args>
  auto CallAs(LoadedPlugin& plugin, const char* call, Fn fn, Args&&... args) {
    // Pointers, not copies: this runs for every callback of every frame.
    struct Restore {
      StandInHost& host;
      const std::string* plugin;
      const char* call;
      ~Restore() {
        host.callingPlugin_ = plugin;
        host.callingCall_ = call;
      }
    } restore{*this, std::exchange(callingPlugin_, &plugin.name),
              std::exchange(callingCall_, call)};
    return fn(std::forward<Args>(args)...);
  }
  // The plug-in and call running now, "" outside any.
  MemoryOrigin CurrentOrigin() const { return {CallingPlugin(), callingCall_}; }

  // Events for the run's timeline and trace that services note as things
  // happen (a world object appearing, say); a run takes them after each
  // frame.
  void NoteRunEvent(RunEvent event);
  std::vector<RunEvent> TakeRunEvents();

  // The run's simulated time in seconds; the run sets it every frame.
  double SimulatedTime() const { return simulatedTime_; }
  void SetSimulatedTime(double seconds) { simulatedTime_ = seconds; }
  // What the plug-ins' time(), rand() and srand() reach (plugin_runtime.h).
  CalendarClock& Clock() { return clock_; }
  CrtRandom& Random() { return random_; }
  // Whether the plug-ins' fopen fails at once, touching no file: for a
  // host whose plug-ins must leave the aircraft's files alone (a probe).
  void SetPluginFilesRefused(bool refused) { pluginFilesRefused_ = refused; }
  bool PluginFilesRefused() const { return pluginFilesRefused_; }

  // --- plugin_loading.cpp: plug-ins and the types they registered ---
  // The library path for a module name in the module folder (check the name
  // with IsPlainModuleName first).
  std::string ModulePath(const std::string& moduleName) const;
  // Where Open loads a module's file from: a private copy the function
  // makes of the file at the path (its path, or "" with *why), so that the
  // author's file is only ever read and may be rebuilt in place while it
  // runs. Without one, the file itself.
  using ModuleCopier =
      std::function<std::string(const std::string& moduleName,
                                const std::string& path, std::string* why)>;
  void LoadFromCopies(ModuleCopier copier) { copier_ = std::move(copier); }
  // Loads the library and resolves the five exports; calls nothing. Null
  // with an error noted when the name is not plain, or the file or an export
  // is missing.
  LoadedPlugin* Open(const std::string& moduleName);
  // 'plug-in "fluidpowr" is not in the modules folder; did you mean
  // "fluidpower"?', or the folder when no plug-in there is a slip away.
  std::string MissingModuleText(const std::string& moduleName) const;
  // DLLInitPrivate with the host's table and a fresh reference number.
  int InitPrivate(LoadedPlugin& plugin);
  // DLLInit with a callback record prefilled with `prefill` (null words when
  // not given), the info record and the plug-in as its type list.
  int Init(
      LoadedPlugin& plugin,
      const std::array<FunctionWord, kHostCallbackWords>* prefill = nullptr);
  // Open, InitPrivate and Init.
  LoadedPlugin* Load(const std::string& moduleName);
  void Kill(LoadedPlugin& plugin);
  // A new build of a loaded plug-in, from the library at `path` (a copy of
  // the rebuilt file: a library is found by its path, so the old build's
  // own path would give the old build back): loaded, its exports resolved
  // and its runtime calls routed; nothing called, nothing replaced yet.
  // Null with *why.
  std::unique_ptr<LoadedPlugin> OpenBuild(const std::string& moduleName,
                                          const std::string& path,
                                          std::string* why);
  // Puts `build` in the place of `old`, which is killed already: the old
  // build's types are forgotten, bitmaps it left loaded freed, world objects
  // it left alive destroyed, and its library unloaded; the new one gets
  // DLLInitPrivate and DLLInit and takes old's place among the plug-ins.
  // Returns the new plug-in.
  LoadedPlugin* Replace(LoadedPlugin& old, std::unique_ptr<LoadedPlugin> build);
  LoadedPlugin* PluginByReference(int referenceNumber);
  const std::vector<std::unique_ptr<LoadedPlugin>>& Plugins() const {
    return plugins_;
  }
  // The plug-in that registered the pair, or null.
  LoadedPlugin* RegisteredFor(Tag family, Tag type) const;
  const std::map<std::pair<Tag, Tag>, LoadedPlugin*>& Registrations() const {
    return registrations_;
  }

  // --- plugin_objects.cpp: objects and the plug-ins' callbacks ---
  // Object creation through the plug-in that registered the pair: its
  // ObjectCreate writes the handle word, which starts out null.
  HostObject* CreateObject(Tag family, Tag type);
  // Hands the stream's tags to the ReadTag of the object's plug-in, up to the
  // end of the stream or an <endo>, which is consumed. True when an <endo>
  // closed the tags.
  bool ReadObjectTags(HostObject* object, TextStream& stream);
  // The same from text, for tests and tools.
  void ReadObjectTags(HostObject* object, const std::string& text);
  void ResetObject(HostObject* object);
  // Inline, as PluginOf: called for every object every frame.
  void TimeSlice(HostObject* object, float seconds) {
    TimeSlice(PluginOf(object), object, seconds);
  }
  // The same for a caller that knows the object's plug-in (PluginOf).
  void TimeSlice(LoadedPlugin* plugin, HostObject* object, float seconds) {
    if (!plugin) return;
    if (auto slice = plugin->Callback<ObjectTimeSliceFn>(kObjectTimeSlice)) {
      CallAs(*plugin, "ObjectTimeSlice", [&] { slice(object, seconds); });
    }
  }
  void DestroyObject(HostObject* object);
  // Inline for the record found last, which every frame's calls find.
  LoadedPlugin* PluginOf(const HostObject* object) {
    if (object) {
      const HostObjectRecord* recent = recentRecords_[RecentRecordSlot(object)];
      if (recent && &recent->abi == object && recent->plugin) {
        return recent->plugin;
      }
    }
    return FindPluginOf(object);
  }
  const std::deque<std::unique_ptr<HostObjectRecord>>& Objects() const {
    return objects_;
  }
  // The host's record behind a handle it gave out, or null.
  const HostObjectRecord* ObjectRecord(const HostObject* object) const;
  // Library-level callbacks of one plug-in.
  // Inline: called for every plug-in every frame.
  void DllTimeSlice(LoadedPlugin& plugin, float seconds) {
    if (auto slice = plugin.Callback<DllTimeSliceFn>(kDllTimeSlice)) {
      CallAs(plugin, "DllTimeSlice", [&] { slice(seconds); });
    }
  }
  void DllReset(LoadedPlugin& plugin);
  void DllKeyEvent(LoadedPlugin& plugin, int keyCode);

  // --- core_services.cpp: objects, types, memory; traps elsewhere ---
  HostMemory& Memory() { return memory_; }
  const HostMemory& Memory() const { return memory_; }

  // --- stream_services.cpp: the files plug-ins read through streams ---
  // The folder against which OpenStream resolves relative names.
  void SetStreamFolder(std::string folder) {
    streamFolder_ = std::move(folder);
  }
  const std::string& StreamFolder() const { return streamFolder_; }
  // A plug-in's file name as a path: a backslash separates folders, and a
  // relative name is taken from the stream folder.
  std::string ResolvePath(std::string name) const;

  // --- data_bus_services.cpp: SendDataMessage ---
  DataBus& Bus() { return bus_; }
  const DataBus& Bus() const { return bus_; }

  // --- user_aircraft_services.cpp: the user's aircraft ---
  UserAircraft& Aircraft() { return aircraft_; }
  void SetUserAircraftName(std::string name) {
    aircraft_.name = std::move(name);
  }
  const std::string& UserAircraftName() const { return aircraft_.name; }
  // The reference that names the user's aircraft: (2, 1, 0). Inline:
  // nearly every service about the aircraft asks.
  ObjectRef UserVehicle() const { return ObjectRef{{2, 1, 0}}; }
  bool IsUserVehicle(const ObjectRef* ref) const {
    return ref && ref->words[0] == 2 && ref->words[1] == 1 &&
           ref->words[2] == 0;
  }

  // --- throttle_linkage_services.cpp: the receiver "thro" ---
  // The pilot's throttle lever and what the engine gets.
  ThrottleLinkage& Throttle() { return throttle_; }

  // --- world_object_services.cpp ---
  // The world objects plug-ins had the host build.
  WorldObjects& World() { return world_; }

  // --- scene_services.cpp: key input, part keyframes and sounds ---
  SceneState& Scene() { return scene_; }
  const SceneState& Scene() const { return scene_; }
  // A key press: DllKeyEvent of every loaded plug-in that has one.
  void PressKey(int keyCode);

  // --- panel_services.cpp: bitmaps ---
  // The bitmaps loaded and a surface per gauge object.
  GaugePanel& Panel() { return panel_; }
  const GaugePanel& Panel() const { return panel_; }
  // The file LoadBitmap reads for a name: relative names against the
  // panel's folder, or the stream folder when it has none.
  std::string BitmapPath(const std::string& name) const;

  // --- gauges.cpp: drawing and clicking gauges ---
  // GaugeDraw of the object's plug-in on the surface given; 0 when it has
  // none.
  int DrawGauge(HostObject* object, SurfaceRecord* surface);
  // The host's surface for a gauge object, made on first use the size of
  // the bitmap its plug-in loaded; null for an object that draws nothing.
  Surface* GaugeSurface(HostObject* object);
  // GaugeDraw on the object's own surface; null for an object that draws
  // nothing.
  Surface* DrawGauge(HostObject* object);
  // GaugeClick with a GaugeArea of the width given; 0 when it has none.
  int ClickGauge(HostObject* object, int width, int x, int y, int kind);
  // The first object alive of the plug-in that registered "gage" and the
  // type: the gauge a click of that type reaches. Null for none.
  HostObject* GaugeOfType(Tag type);

 private:
  // The services reach the plumbing below through HostInternals
  // (src/host_internals.h).
  friend class HostInternals;

  // --- host.cpp ---
  // Every service finds its host here, so Current() is inline.
  static inline StandInHost* current_ = nullptr;
  [[noreturn]] static void NoCurrentHost();
  void InstallServices();
  // The plug-in whose callback is running, "" outside any.
  const std::string& CallingPlugin() const { return *callingPlugin_; }
  void RecordCall(ServiceCall call);

  // --- plugin_loading.cpp ---
  void RegisterType(void* typeList, Tag family, Tag type);

  // --- plugin_objects.cpp ---
  HostObjectRecord* NewObjectRecord(int referenceNumber, bool isWorldObject);
  HostObjectRecord* RecordOf(const HostObject* object);
  LoadedPlugin* FindPluginOf(const HostObject* object);
  HostObjectRecord* RecordById(uint32_t id);
  void ReleaseObjectRecord(uint32_t id);

  // --- stream_services.cpp ---
  TextStream* OpenedStream(const StreamFile* file);
  int OpenStreamFile(StreamFile* file);
  void CloseStreamFile(StreamFile* file);
  void ReadStreamForObject(HostObject* object, StreamFile* file);

  // --- each area's services file: its slots, and bus handlers ---
  // core_services.cpp fills every slot with a trap first.
  void InstallCoreServices();
  void InstallStreamServices();
  void InstallDataBusServices();
  void InstallUserAircraftServices();
  void InstallThrottleServices();
  void InstallWorldObjectServices();
  void InstallSceneServices();
  void InstallPanelServices();

  // host.cpp
  std::string moduleDirectory_;
  ModuleCopier copier_;
  std::array<FunctionWord, kHostServiceWords> services_{};
  std::vector<Report> reports_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  uint64_t errorCount_ = 0;
  uint64_t warningCount_ = 0;
  // Each distinct warning's text, its count and where it is in reports_;
  // at most kKeptReports.
  struct Repeats {
    uint64_t count;
    size_t report;
  };
  std::map<std::string, Repeats> warningRepeats_;
  ReportSink reportSink_;
  SourcePlace reportPlace_;
  bool reportsTimed_ = false;
  bool recordingCalls_ = true;
  std::vector<ServiceCall> calls_;
  // Plug-ins' records stay for the host's life (a replaced build's in
  // replaced_), so their names stay put.
  static inline const std::string kNoPlugin;
  const std::string* callingPlugin_ = &kNoPlugin;
  const char* callingCall_ = "";
  std::vector<RunEvent> runEvents_;
  double simulatedTime_ = 0.0;
  CalendarClock clock_;
  CrtRandom random_;
  bool pluginFilesRefused_ = false;
  StandInHost* previous_ = nullptr;
  // plugin_loading.cpp
  // Walked every frame; each record stays put however the vector grows.
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
  // Builds replaced by Replace: their records stay, for the names and
  // objects that point at them, with their libraries unloaded.
  std::deque<std::unique_ptr<LoadedPlugin>> replaced_;
  std::map<std::pair<Tag, Tag>, LoadedPlugin*> registrations_;
  int nextReference_ = 1;
  // plugin_objects.cpp
  // Every record, in the order made (so by id), and the same by the handle
  // given out: services find an object's record without a walk.
  std::deque<std::unique_ptr<HostObjectRecord>> objects_;
  std::unordered_map<const HostObject*, HostObjectRecord*> recordsByHandle_;
  // The records found last, by a few bits of the handle: every call into
  // an object and many services find one, the same few each frame. A
  // released record leaves its entry.
  // The slot is the top bits of the address times the golden ratio, which
  // spreads records made one after another over the slots evenly, however
  // far apart the allocator puts them.
  static constexpr int kRecentRecordBits = 8;
  static constexpr size_t kRecentRecords = size_t{1} << kRecentRecordBits;
  mutable std::array<HostObjectRecord*, kRecentRecords> recentRecords_{};
  static size_t RecentRecordSlot(const HostObject* object) {
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    return static_cast<size_t>((address * 0x9e3779b97f4a7c15u) >>
                               (64 - kRecentRecordBits));
  }
  // Each plug-in's own objects (not world objects) in the order made, and
  // where the first not yet destroyed is: a destroyed object stays so.
  struct ObjectsOfPlugin {
    std::vector<HostObjectRecord*> records;
    size_t firstAlive = 0;
  };
  std::unordered_map<const LoadedPlugin*, ObjectsOfPlugin> objectsOf_;
  uint32_t nextObjectId_ = 1;
  // the areas' state
  HostMemory memory_;
  std::map<const StreamFile*, std::unique_ptr<TextStream>> openStreams_;
  std::string streamFolder_ = ".";
  DataBus bus_;
  UserAircraft aircraft_;
  ThrottleLinkage throttle_;
  WorldObjects world_;
  SceneState scene_;
  GaugePanel panel_;
};

}  // namespace standin
