// The stand-in host's own frames, as `standin run` runs them: keyanim
// moving N parts (a frame should cost in proportion to the parts, a few
// times keyanim's own work each), a plug-in setting N datums, and the
// sample aircraft's steady frame.
// The instruction counts of the same frames: scripts/count-host-instructions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host_workloads.h"
#include "support/dynamic_library.h"
#include "support/folder_lock.h"

namespace {

namespace fs = std::filesystem;

std::string Modules() { return standin::ExecutableFolder() + "/modules"; }

// Runs frames of the run as the benchmark's iterations; skipped with the
// error when the run does not load or the host notes an error.
void TimeFrames(benchmark::State& state, bench::HostRun& run) {
  if (!run.Loaded()) {
    state.SkipWithError(run.Error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!run.Frame()) {
      state.SkipWithError(run.Error().c_str());
      break;
    }
  }
}

void HostMovingParts(benchmark::State& state) {
  const bench::MovingPartsAircraft aircraft(static_cast<int>(state.range(0)));
  auto run = bench::MovingPartsRun(Modules(), aircraft);
  if (run->Loaded()) run->Frame();  // the key: every part starts
  TimeFrames(state, *run);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HostMovingParts)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

// A plug-in setting N datums every frame, to the same values (the bus's
// cost per datum) or to others (each a line of the log as well).
void HostDatumsSet(benchmark::State& state) {
  bench::PublishingRun publishing(Modules(), static_cast<int>(state.range(0)),
                                  state.range(1) != 0);
  TimeFrames(state, publishing.Run());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HostDatumsSet)
    ->ArgNames({"datums", "changing"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1});

// In the aircraft's folder, holding its data/, as `standin run` works.
void HostSampleSteadyFrame(benchmark::State& state) {
  const fs::path aircraft = KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt";
  const fs::path before = fs::current_path();
  fs::current_path(aircraft.parent_path());
  fs::create_directory("data");
  {
    standin::FolderLock lock;
    std::string error;
    if (!lock.Acquire("data", &error)) {
      state.SkipWithError(error.c_str());
    } else {
      auto run = bench::SampleRun(Modules(), aircraft.string());
      while (run->Loaded() && run->FrameNumber() < bench::kSampleSettledFrame &&
             run->Frame()) {
      }
      TimeFrames(state, *run);
    }
  }
  fs::current_path(before);
}
// A fixed number of frames, all within minutes of simulated time: over
// hours of it the plug-ins' own float clocks stall and the frames do less.
BENCHMARK(HostSampleSteadyFrame)->Iterations(2000);

}  // namespace
