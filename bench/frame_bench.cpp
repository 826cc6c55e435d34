// Cost of one object time slice through the stand-in host, per plug-in.
// The host's own bookkeeping (call log, message record) is included; compare
// runs of one build against each other, not against a fixed figure.
#include <benchmark/benchmark.h>

#include "standin/dynamic_library.h"
#include "standin/host.h"

namespace {

void BM_FluidpowerTimeSlice(benchmark::State& state) {
  standin::StandInHost host(standin::ExecutableFolder() + "/modules");
  if (!host.Load("fluidpower")) {
    state.SkipWithError("fluidpower not built");
    return;
  }
  HostObject* object = host.CreateObject(MakeTag("subs"), MakeTag("hyso"));
  host.ReadObjectTags(object, "<mes1> \"getd\" \"gear\" \"int \" \"indx\"");
  host.Bus().Hold(MakeTag("indn"), MakeTag("suct"), standin::Datum::Real(3.0));
  for (auto _ : state) {
    host.TimeSlice(object, 0.05f);
    host.Bus().ClearMessages();
    host.ClearCalls();
  }
  host.DestroyObject(object);
}
BENCHMARK(BM_FluidpowerTimeSlice);

}  // namespace

BENCHMARK_MAIN();
