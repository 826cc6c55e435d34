// Times of one frame's calls into the plug-ins through the minimal host, one
// benchmark per workload (bench/workloads.cpp). Times only: compare runs of
// one build on one machine; the instruction counts (scripts/count-slice-
// instructions) are the figures that hold from machine to machine.
#include <benchmark/benchmark.h>

#include <string>

#include "workloads.h"

namespace {

void RunWorkload(benchmark::State& state, const bench::WorkloadCase* which) {
  bench::MinimalHost host;
  std::string error;
  std::unique_ptr<bench::Workload> workload = which->make(host, &error);
  if (!workload) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) workload->Frame();
}

// Loading, starting, stopping and unloading all twelve.
void LoadAllTwelve(benchmark::State& state) {
  for (auto _ : state) {
    bench::MinimalHost host;
    std::string error;
    if (!bench::LoadAllTwelve(host, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(LoadAllTwelve)->Unit(benchmark::kMicrosecond);

const bool registered = [] {
  for (const bench::WorkloadCase& which : bench::Cases()) {
    benchmark::RegisterBenchmark(which.name.c_str(), RunWorkload, &which);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
