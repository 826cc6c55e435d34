/*
 * Builds the benchmark cases and the work each one repeats per frame. Apart from the empty case, a
 * case's factory loads one or more plug-ins on the host it is given, supplies sample data, a
 * definition or a part list, and returns a Workload whose Frame makes the calls to be measured.
 * The workloads keep raw pointers to objects and a surface that the host owns, so the host must
 * outlive them. The factories also share the host's single engine state: the last one to write it
 * decides the state in force during the measured frames.
 */
#include "workloads.h"

#include <cstdio>
#include <utility>

namespace bench {

namespace {

constexpr float kFrameSeconds = 0.05f;
constexpr Tag kSubsystem = tags::kSubsystem;

// Packs the first four characters with the first in the highest byte, so "hyso" gives 0x6879736F.
// The text must have at least four characters. The casts to unsigned char keep a character above
// 127 from sign-extending over the other bytes.
Tag TypeTag(const char* text) {
  return (Tag(static_cast<unsigned char>(text[0])) << 24) |
         (Tag(static_cast<unsigned char>(text[1])) << 16) |
         (Tag(static_cast<unsigned char>(text[2])) << 8) |
         Tag(static_cast<unsigned char>(text[3]));
}

// The data the sample aircraft holds on the ground: good suction, gear
// down, supercharger stage 1, the pilot priming.
void HoldSampleData(MinimalHost& host) {
  host.Hold(MakeTag("suct"), 3.2);
  // The braces pin the type, and so choose the integer overload of Hold; a literal such as 3.2
  // takes the double one.
  host.Hold(MakeTag("gear"), int32_t{0});
  host.Hold(MakeTag("supc"), int32_t{1});
  host.Hold(MakeTag("prim"), int32_t{4});
  host.Hold(MakeTag("Thr1"), 0.8);
}

class EmptyFrame final : public Workload {
 public:
  void Frame() override {}
};

// One object's time slice.
class ObjectSlice final : public Workload {
 public:
  // Fetches the callback once, so a measured frame costs one indirect call and no lookup. The
  // plug-in must already be started, because its DLLInit is what fills the callback words.
  ObjectSlice(LoadedPlugin& plugin, HostObject* object)
      : slice_(plugin.Callback<ObjectTimeSliceFn>(kObjectTimeSlice)),
        object_(object) {}
  void Frame() override { slice_(object_, kFrameSeconds); }

 private:
  ObjectTimeSliceFn slice_;
  HostObject* object_;
};

// keyanim's library-level time slice.
class LibrarySlice final : public Workload {
 public:
  explicit LibrarySlice(LoadedPlugin& plugin)
      : slice_(plugin.Callback<DllTimeSliceFn>(kDllTimeSlice)) {}
  void Frame() override { slice_(kFrameSeconds); }

 private:
  DllTimeSliceFn slice_;
};

class GaugeDrawing final : public Workload {
 public:
  GaugeDrawing(LoadedPlugin& plugin, HostObject* object, SurfaceRecord& surface)
      : draw_(plugin.Callback<GaugeDrawFn>(kGaugeDraw)),
        object_(object),
        surface_(&surface) {}
  void Frame() override { draw_(object_, surface_); }

 private:
  GaugeDrawFn draw_;
  HostObject* object_;
  SurfaceRecord* surface_;
};

// Several workloads in turn, as one frame of the simulator.
class WholeFrame final : public Workload {
 public:
  // Takes ownership; parts run in the order they were added.
  void Add(std::unique_ptr<Workload> part) {
    parts_.push_back(std::move(part));
  }
  void Frame() override {
    for (auto& part : parts_) part->Frame();
  }

 private:
  std::vector<std::unique_ptr<Workload>> parts_;
};

struct ObjectPlugin {
  const char* plugin;
  const char* type;
  int engineState;  // the state that takes the slice's longest path
};

constexpr ObjectPlugin kObjectPlugins[] = {
    {"fluidpower", "hyso", 2},   {"voicerelay", "pcom", 2},
    {"standbyrelay", "pcsb", 2}, {"ndbrelay", "padf", 2},
    {"squawkrelay", "ptdr", 2},  {"loadfactor", "p_gm", 2},
    {"blowerctl", "kx9s", 2},    {"coldstart", "kx9r", 1},
};

// Gives the definition tags an object is created with; a plug-in without an entry here gets an
// empty stream.
StreamText DefinitionOf(const std::string& plugin) {
  if (plugin == "fluidpower") {
    return StreamWriter()
        .Tag("mes1")
        .Item("getd")
        .Item("gear")
        .Item("int ")
        .Item("indx")
        .Take();
  }
  return {};
}

// The exhaust effect with `count` world objects in one cycle that does not
// run out while measured.
StreamText EffectDefinition(int count) {
  StreamWriter writer;
  writer.Tag("pxCG").Item("0,0.6,2.5");
  writer.Tag("scnd").Item("1e9");
  // The count must match the number of items written after "arry", so both come from the same
  // argument.
  writer.Tag("num_").Item(std::to_string(count));
  writer.Tag("arry");
  for (int i = 0; i < count; ++i) writer.Item("puff");
  return writer.Take();
}

// A part list of `count` parts on key 67 of the user's aircraft. A step
// takes longer than any run, and the first keyframe is due at once, so a
// moving part sets its keyframe in every frame and never finishes.
StreamText PartList(int count) {
  StreamWriter writer;
  writer.Tag("numP").Item(std::to_string(count));
  writer.Tag("Part");
  // Room enough for "part_" and any int; Item takes a std::string, so the buffer can be reused for
  // the next part.
  char partName[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(partName, sizeof partName, "part_%d", i);
    // Seven items make one part, so a list of 100000 parts holds 700000 items.
    writer.Item("KX9 Kestrel")
        .Item("67")
        .Item(partName)
        .Item("0,-1")
        .Item("1e9,0,0")
        .Item("0,0,0")
        .Item("NULL");
  }
  return writer.Take();
}

constexpr char kPartListFile[] = "modules\\pc\\KeyMoves.txt";

std::unique_ptr<Workload> MakeObjectSlice(MinimalHost& host,
                                          const ObjectPlugin& which,
                                          std::string* error) {
  LoadedPlugin* plugin = host.Load(which.plugin, error);
  if (!plugin) return nullptr;
  // Data and engine state are set before the object is created and reset, so both calls already
  // see the values the measured frames will use.
  HoldSampleData(host);
  host.World().engineState = which.engineState;
  HostObject* object = host.CreateObject(
      *plugin, kSubsystem, TypeTag(which.type), DefinitionOf(which.plugin));
  // The reset callback is optional: a plug-in that leaves this word null is measured straight
  // after creation.
  if (auto reset = plugin->Callback<ObjectResetFn>(kObjectReset)) {
    reset(object);
  }
  return std::make_unique<ObjectSlice>(*plugin, object);
}

std::unique_ptr<Workload> MakeEffect(MinimalHost& host, int objects,
                                     std::string* error) {
  LoadedPlugin* plugin = host.Load("fxspawner", error);
  if (!plugin) return nullptr;
  host.World().engineState = 4;  // the engine fires: spawn, then place
  HostObject* object = host.CreateObject(*plugin, kSubsystem, MakeTag("sefx"),
                                         EffectDefinition(objects));
  auto slice = std::make_unique<ObjectSlice>(*plugin, object);
  // Run during setup so that the cost of spawning stays out of the measured frames, which then
  // place the objects already made. The engine state must be set before this call.
  slice->Frame();  // spawns the cycle's world objects
  return slice;
}

std::unique_ptr<Workload> MakeKeyanim(MinimalHost& host, int parts, bool moving,
                                      std::string* error) {
  // The file must be in place before Load, since keyanim reads its part list while starting.
  host.AddFile(kPartListFile, PartList(parts));
  LoadedPlugin* plugin = host.Load("keyanim", error);
  if (!plugin) return nullptr;
  // One key event before measuring sets the parts moving; 67 must equal the key item PartList
  // writes for each part. Without it the same list is measured idle.
  if (moving) plugin->Callback<DllKeyEventFn>(kDllKeyEvent)(67);
  return std::make_unique<LibrarySlice>(*plugin);
}

std::unique_ptr<Workload> MakeGauge(MinimalHost& host, const char* name,
                                    const char* type, std::string* error) {
  LoadedPlugin* plugin = host.Load(name, error);
  if (!plugin) return nullptr;
  HostObject* object = host.CreateObject(*plugin, tags::kGauge, TypeTag(type));
  return std::make_unique<GaugeDrawing>(*plugin, object, host.Surface());
}

// The sample aircraft in flight: every object's slice, keyanim with the
// sample's six parts, both gauges drawn (as the simulator draws every frame).
std::unique_ptr<Workload> MakeWholeAircraft(MinimalHost& host,
                                            std::string* error) {
  auto frame = std::make_unique<WholeFrame>();
  for (const ObjectPlugin& which : kObjectPlugins) {
    auto slice = MakeObjectSlice(host, which, error);
    if (!slice) return nullptr;
    frame->Add(std::move(slice));
  }
  // The effect's setup already runs one frame of its own here, before the remaining plug-ins are
  // loaded.
  auto effect = MakeEffect(host, 3, error);
  if (!effect) return nullptr;
  frame->Add(std::move(effect));
  auto parts = MakeKeyanim(host, 6, /*moving=*/true, error);
  if (!parts) return nullptr;
  frame->Add(std::move(parts));
  for (const auto& [name, type] :
       {std::pair{"voicedial", "gcom"}, std::pair{"ndbdial", "gadf"}}) {
    auto gauge = MakeGauge(host, name, type, error);
    if (!gauge) return nullptr;
    frame->Add(std::move(gauge));
  }
  // The factories above left their own states behind, for example 1 from coldstart and then 4 from
  // the effect. Setting 4 last gives every part the same state whatever the order of setup, so
  // here the slices do not run under the states listed in kObjectPlugins.
  host.World().engineState = 4;
  return frame;
}

std::vector<WorkloadCase> BuildCases() {
  std::vector<WorkloadCase> cases;
  cases.push_back({"empty", 1000, false, [](MinimalHost&, std::string*) {
                     return std::unique_ptr<Workload>(new EmptyFrame);
                   }});
  for (const ObjectPlugin& which : kObjectPlugins) {
    cases.push_back({std::string("slice/") + which.plugin, 1000, false,
                     [which](MinimalHost& host, std::string* error) {
                       return MakeObjectSlice(host, which, error);
                     }});
  }
  for (int objects : {1, 10, 100}) {
    cases.push_back({"fxspawner/objects:" + std::to_string(objects), 100, false,
                     [objects](MinimalHost& host, std::string* error) {
                       return MakeEffect(host, objects, error);
                     }});
  }
  for (bool moving : {false, true}) {
    for (int parts : {1, 100, 10000, 100000}) {
      cases.push_back({std::string("keyanim/") + (moving ? "moving" : "idle") +
                           "/parts:" + std::to_string(parts),
                       moving ? (parts >= 10000 ? 2 : 100) : 1000,
                       parts > 10000,
                       [parts, moving](MinimalHost& host, std::string* error) {
                         return MakeKeyanim(host, parts, moving, error);
                       }});
    }
  }
  cases.push_back(
      {"gauge/voicedial", 20, false, [](MinimalHost& host, std::string* error) {
         return MakeGauge(host, "voicedial", "gcom", error);
       }});
  cases.push_back(
      {"gauge/ndbdial", 20, false, [](MinimalHost& host, std::string* error) {
         return MakeGauge(host, "ndbdial", "gadf", error);
       }});
  cases.push_back({"aircraft/frame", 20, false, MakeWholeAircraft});
  return cases;
}

}  // namespace

bool LoadAllTwelve(MinimalHost& host, std::string* error) {
  host.AddFile(kPartListFile, PartList(6));
  for (const char* name :
       {"fluidpower", "fxspawner", "voicerelay", "standbyrelay", "ndbrelay",
        "squawkrelay", "loadfactor", "voicedial", "ndbdial", "blowerctl",
        "coldstart", "keyanim"}) {
    // Stops at the first failure, with the reason in *error; plug-ins loaded before it stay with
    // the host.
    if (!host.Load(name, error)) return false;
  }
  return true;
}

const std::vector<WorkloadCase>& Cases() {
  // Built on first use and kept for the life of the program, so callers may hold pointers to its
  // elements, as the timings do when they register each case. Being local, it is also ready for
  // callers that run during static initialisation.
  static const std::vector<WorkloadCase> cases = BuildCases();
  return cases;
}

}  // namespace bench
