// Cost of one object time slice through the stand-in host, per plug-in.
// The host's own bookkeeping (call log, message record) is included; compare
// runs of one build against each other, not against a fixed figure.
#include <benchmark/benchmark.h>

#include <string>

#include "standin/dynamic_library.h"
#include "standin/host.h"
#include "standin/tag_text.h"

namespace {

struct SlicedObject {
  const char* plugin;
  const char* type;
  const char* tags;  // the object's definition tags, if any
};

constexpr SlicedObject kObjects[] = {
    {"fluidpower", "hyso", "<mes1> \"getd\" \"gear\" \"int \" \"indx\""},
    {"voicerelay", "pcom", ""},
    {"standbyrelay", "pcsb", ""},
    {"ndbrelay", "padf", ""},
    {"squawkrelay", "ptdr", ""},
    {"loadfactor", "p_gm", ""},
    {"blowerctl", "kx9s", ""},
    {"coldstart", "kx9r", ""},
};

void BM_ObjectTimeSlice(benchmark::State& state, SlicedObject which) {
  standin::StandInHost host(standin::ExecutableFolder() + "/modules");
  if (!host.Load(which.plugin)) {
    state.SkipWithError("plug-in not built");
    return;
  }
  HostObject* object = host.CreateObject(
      MakeTag("subs"), standin::TagFromText(which.type).value());
  host.ReadObjectTags(object, which.tags);
  host.ResetObject(object);
  host.Bus().Hold(MakeTag("indn"), MakeTag("suct"), standin::Datum::Real(3.0));
  host.Aircraft().engineStates[1] = 1;
  for (auto _ : state) {
    host.TimeSlice(object, 0.05f);
    host.Bus().ClearMessages();
    host.ClearCalls();
  }
  host.DestroyObject(object);
}

void BM_KeyanimIdleTimeSlice(benchmark::State& state) {
  standin::StandInHost host(standin::ExecutableFolder() + "/modules");
  standin::LoadedPlugin* plugin = host.Load("keyanim");
  if (!plugin) {
    state.SkipWithError("keyanim not built");
    return;
  }
  for (auto _ : state) host.DllTimeSlice(*plugin, 0.05f);
}
BENCHMARK(BM_KeyanimIdleTimeSlice);

const bool registered = [] {
  for (const SlicedObject& which : kObjects) {
    benchmark::RegisterBenchmark(
        (std::string("BM_ObjectTimeSlice/") + which.plugin).c_str(),
        BM_ObjectTimeSlice, which);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
