// Instruction counts per frame under callgrind: for each workload, the
// frames are counted alone (setup and warm-up are not collected) and dumped
// under the workload's name. scripts/count-slice-instructions runs this and
// turns the dumps into a table; run bare, it only runs the frames.
//
//   valgrind --tool=callgrind --collect-atstart=no kx9_slice_counts [NAME...]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "workloads.h"

namespace {

constexpr int kWarmUpFrames = 3;

// Picked by a prefix of its name (all when none is given); a case slow to
// count only by its full name.
bool Wanted(const bench::WorkloadCase& which, int argc, char** argv) {
  if (argc < 2) return !which.slowToCount;
  for (int i = 1; i < argc; ++i) {
    if (which.name == argv[i]) return true;
    if (!which.slowToCount && which.name.rfind(argv[i], 0) == 0) return true;
  }
  return false;
}

// Kept out of line so that every workload's frames run the same loop.
__attribute__((noinline)) void RunFrames(bench::Workload& workload,
                                         int frames) {
  for (int i = 0; i < frames; ++i) workload.Frame();
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (const bench::WorkloadCase& which : bench::Cases()) {
    if (which.name != "empty" && !Wanted(which, argc, argv)) continue;
    bench::MinimalHost host;
    std::string error;
    auto workload = which.make(host, &error);
    if (!workload) {
      std::fprintf(stderr, "%s: %s\n", which.name.c_str(), error.c_str());
      ++failures;
      continue;
    }
    RunFrames(*workload, kWarmUpFrames);
    CALLGRIND_TOGGLE_COLLECT;
    RunFrames(*workload, which.countedFrames);
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label =
        which.name + " frames=" + std::to_string(which.countedFrames);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    std::printf("%s\n", label.c_str());
  }
  return failures == 0 ? 0 : 1;
}
