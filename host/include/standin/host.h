// The stand-in host: loads plug-ins by file name, hands each a reference
// number, a 547-slot service table, a callback record and a type list, and
// drives their objects as the simulator would.
//
// Host services are plain functions without a context argument, so one host
// is current at a time: the one most recently constructed and still alive.
// Everything a plug-in does is visible through the host: messages on the bus,
// memory accounting, the call log, and the errors and warnings it noted.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/records.h"
#include "abi/service_table.h"
#include "standin/data_bus.h"
#include "standin/dynamic_library.h"
#include "standin/memory.h"
#include "standin/panel.h"
#include "standin/plugin_runtime.h"
#include "standin/run_event.h"
#include "standin/scene.h"
#include "standin/text_stream.h"
#include "standin/throttle.h"
#include "standin/user_aircraft.h"
#include "standin/world_objects.h"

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

struct ServiceCall {
  int slot;
  std::string plugin;  // whose callback was running, "" outside any
  std::string text;    // the service and its arguments, readable
};

class StandInHost {
 public:
  explicit StandInHost(std::string moduleDirectory);
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  static StandInHost& Current();
  static bool HasCurrent();

  // The library path for a module name in the module folder.
  std::string ModulePath(const std::string& moduleName) const;

  // Loads the library and resolves the five exports; calls nothing. Null
  // with an error noted when the file or an export is missing.
  LoadedPlugin* Open(const std::string& moduleName);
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
  LoadedPlugin* PluginByReference(int referenceNumber);
  const std::deque<std::unique_ptr<LoadedPlugin>>& Plugins() const {
    return plugins_;
  }

  // The plug-in that registered the pair, or null.
  LoadedPlugin* RegisteredFor(Tag family, Tag type) const;
  const std::map<std::pair<Tag, Tag>, LoadedPlugin*>& Registrations() const {
    return registrations_;
  }

  // Object creation through the plug-in that registered the pair: its
  // ObjectCreate writes the handle word, which starts out null.
  HostObject* CreateObject(Tag family, Tag type);
  // Hands the stream's tags to the ReadTag of the object's plug-in, up to the
  // end of the stream or an <endo>, which is consumed.
  void ReadObjectTags(HostObject* object, TextStream& stream);
  // The same from text, for tests and tools.
  void ReadObjectTags(HostObject* object, const std::string& text);
  void ResetObject(HostObject* object);
  void TimeSlice(HostObject* object, float seconds);
  void DestroyObject(HostObject* object);
  LoadedPlugin* PluginOf(const HostObject* object);
  const std::deque<std::unique_ptr<HostObjectRecord>>& Objects() const {
    return objects_;
  }

  // Library-level callbacks of one plug-in.
  void DllTimeSlice(LoadedPlugin& plugin, float seconds);
  void DllReset(LoadedPlugin& plugin);
  void DllKeyEvent(LoadedPlugin& plugin, int keyCode);
  // A key press: DllKeyEvent of every loaded plug-in that has one.
  void PressKey(int keyCode);

  // The table handed to DLLInitPrivate; a test may replace a slot.
  std::array<FunctionWord, kHostServiceWords>& Services() { return services_; }

  HostMemory& Memory() { return memory_; }
  const HostMemory& Memory() const { return memory_; }
  DataBus& Bus() { return bus_; }
  const DataBus& Bus() const { return bus_; }

  // The folder against which OpenStream resolves relative names.
  void SetStreamFolder(std::string folder) {
    streamFolder_ = std::move(folder);
  }
  const std::string& StreamFolder() const { return streamFolder_; }
  // A plug-in's file name as a path: a backslash separates folders, and a
  // relative name is taken from the stream folder.
  std::string ResolvePath(std::string name) const;

  // The run's simulated time in seconds; the run sets it every frame.
  double SimulatedTime() const { return simulatedTime_; }
  void SetSimulatedTime(double seconds) { simulatedTime_ = seconds; }
  // What the plug-ins' time(), rand() and srand() reach (plugin_runtime.h).
  CalendarClock& Clock() { return clock_; }
  CrtRandom& Random() { return random_; }

  // Key input, part keyframes and sounds.
  SceneState& Scene() { return scene_; }
  const SceneState& Scene() const { return scene_; }

  // The user's aircraft and the reference that names it.
  UserAircraft& Aircraft() { return aircraft_; }
  void SetUserAircraftName(std::string name) {
    aircraft_.name = std::move(name);
  }
  const std::string& UserAircraftName() const { return aircraft_.name; }
  ObjectRef UserVehicle() const;
  bool IsUserVehicle(const ObjectRef* ref) const;

  // The pilot's throttle lever and what the engine gets (receiver "thro").
  ThrottleLinkage& Throttle() { return throttle_; }
  // The world objects plug-ins had the host build.
  WorldObjects& World() { return world_; }

  // Lines for the run log that services note as things happen (a world
  // object appearing, say); a run takes them after each frame.
  void NoteRunEvent(RunEvent event);
  std::vector<RunEvent> TakeRunEvents();
  // Gauges (panel.cpp): the bitmaps loaded and a surface per gauge object.
  GaugePanel& Panel() { return panel_; }
  const GaugePanel& Panel() const { return panel_; }
  // The file LoadBitmap reads for a name: relative names against the
  // panel's folder, or the stream folder when it has none.
  std::string BitmapPath(const std::string& name) const;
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

  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  const std::vector<ServiceCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // For tests that provoke errors on purpose.
  void ClearErrors() { errors_.clear(); }
  void ReportError(const std::string& text);
  void ReportWarning(const std::string& text);
  // Where errors and warnings also go as they happen (the command line's
  // standard error); none by default.
  void SetReportSink(std::function<void(const std::string&)> sink) {
    reportSink_ = std::move(sink);
  }

  // Used by the services.
  void RecordCall(int slot, std::string text);
  const std::string& CallingPlugin() const { return callingPlugin_; }
  HostObjectRecord* NewObjectRecord(int referenceNumber, bool isWorldObject);
  HostObjectRecord* RecordOf(const HostObject* object);
  void RegisterType(void* typeList, Tag family, Tag type);
  TextStream* OpenedStream(const StreamFile* file);
  int OpenStreamFile(StreamFile* file);
  void CloseStreamFile(StreamFile* file);
  void ReadStreamForObject(HostObject* object, StreamFile* file);

  // Runs body as a call into plugin: the services see it as the caller.
  template <typename Body>
  void CallInto(LoadedPlugin& plugin, Body body) {
    const std::string outer = std::exchange(callingPlugin_, plugin.name);
    body();
    callingPlugin_ = outer;
  }

 private:
  void InstallServices();
  // Each area of the host installs its services in its own file.
  void InstallCoreServices();
  void InstallAircraftServices();
  void InstallThrottleServices();
  void InstallWorldObjectServices();
  void InstallSceneServices();
  void InstallPanelServices();

  std::string moduleDirectory_;
  std::array<FunctionWord, kHostServiceWords> services_{};
  HostMemory memory_;
  DataBus bus_;
  std::deque<std::unique_ptr<LoadedPlugin>> plugins_;
  std::map<std::pair<Tag, Tag>, LoadedPlugin*> registrations_;
  std::deque<std::unique_ptr<HostObjectRecord>> objects_;
  std::map<const StreamFile*, std::unique_ptr<TextStream>> openStreams_;
  std::string streamFolder_ = ".";
  UserAircraft aircraft_;
  ThrottleLinkage throttle_;
  WorldObjects world_;
  std::vector<RunEvent> runEvents_;
  SceneState scene_;
  double simulatedTime_ = 0.0;
  CalendarClock clock_;
  CrtRandom random_;
  GaugePanel panel_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<ServiceCall> calls_;
  std::function<void(const std::string&)> reportSink_;
  std::string callingPlugin_;
  int nextReference_ = 1;
  uint32_t nextObjectId_ = 1;
  StandInHost* previous_ = nullptr;
};

}  // namespace standin
