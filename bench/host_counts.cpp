// Instructions per frame of the stand-in host running the plug-ins, under
// callgrind: for each case the frames are counted alone (loading, the run
// up to them and two frames to warm up are not collected) and dumped under
// the case's name. scripts/count-host-instructions runs this and splits
// each count into the plug-ins' own instructions and the rest.
//
//   valgrind --tool=callgrind --collect-atstart=no kx9_host_counts [NAME...]
//
// Cases: "sample/steady", the sample aircraft's frames once nothing changes;
// "keyanim/parts:N", keyanim moving N parts, each setting its keyframe in
// every frame; "bus/same:N" and "bus/changing:N", a plug-in setting N datums
// every frame to the same values or to others.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_workloads.h"
#include "support/dynamic_library.h"
#include "support/folder_lock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWarmUpFrames = 2;

struct Case {
  std::string name;
  int countedFrames;
};

bool Wanted(const std::string& name, int argc, char** argv) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i) {
    if (name.rfind(argv[i], 0) == 0) return true;
  }
  return false;
}

// Counts the frames alone; false with the error told.
bool Count(const Case& which, bench::HostRun& run, int framesBefore) {
  if (!run.Loaded()) {
    std::fprintf(stderr, "%s: %s\n", which.name.c_str(), run.Error().c_str());
    return false;
  }
  for (int i = 0; i < framesBefore + kWarmUpFrames; ++i) {
    if (!run.Frame()) break;
  }
  CALLGRIND_TOGGLE_COLLECT;
  bool fine = true;
  for (int i = 0; i < which.countedFrames && fine; ++i) fine = run.Frame();
  CALLGRIND_TOGGLE_COLLECT;
  if (!fine) {
    std::fprintf(stderr, "%s: %s\n", which.name.c_str(), run.Error().c_str());
    return false;
  }
  const std::string label =
      which.name + " frames=" + std::to_string(which.countedFrames);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
  std::printf("%s\n", label.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modules =
      fs::absolute(standin::ExecutableFolder() + "/modules")
          .lexically_normal()
          .string();
  int failures = 0;

  if (Wanted("sample/steady", argc, argv)) {
    // Where `standin run` works: in the aircraft's folder, holding its data/.
    const fs::path aircraft = KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt";
    const fs::path before = fs::current_path();
    fs::current_path(aircraft.parent_path());
    fs::create_directory("data");
    standin::FolderLock lock;
    std::string error;
    if (!lock.Acquire("data", &error)) {
      std::fprintf(stderr, "sample/steady: %s\n", error.c_str());
      ++failures;
    } else {
      const Case which{"sample/steady", 100};
      auto run = bench::SampleRun(modules, aircraft.string());
      if (!Count(which, *run, bench::kSampleSettledFrame)) ++failures;
    }
    fs::current_path(before);
  }

  // The figure per part is the difference of two counts over the
  // difference of their parts: what every frame costs anyway drops out.
  for (int parts : {1000, 10000}) {
    const Case which{"keyanim/parts:" + std::to_string(parts), 5};
    if (!Wanted(which.name, argc, argv)) continue;
    const bench::MovingPartsAircraft aircraft(parts);
    auto run = bench::MovingPartsRun(modules, aircraft);
    if (!Count(which, *run, 1)) ++failures;
  }
  // The same per datum a plug-in sets every frame, its value the same or
  // another each frame.
  for (const char* kind : {"same", "changing"}) {
    for (int datums : {100, 1000}) {
      const Case which{
          std::string("bus/") + kind + ":" + std::to_string(datums), 5};
      if (!Wanted(which.name, argc, argv)) continue;
      bench::PublishingRun publishing(modules, datums,
                                      std::string(kind) == "changing");
      if (!Count(which, publishing.Run(), 1)) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
