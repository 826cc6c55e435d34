// How many times faster than real time the stand-in host runs an aircraft
// definition, the sample by default: the run as `standin run` makes it
// (timeline on, calls not recorded), once without drawing gauges and once
// drawing every gauge every frame. Only the frames are timed, in processor
// time; loading the plug-ins and shutting down are not. Each way runs
// several times and the fastest run counts: on a shared machine the others
// measure the neighbours.
//
//   kx9_host_speed [AIRCRAFT] [--runs N] [--modules DIR]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

#include "definition/aircraft_run.h"
#include "support/dynamic_library.h"
#include "support/folder_lock.h"
#include "standin/host.h"

namespace {

namespace fs = std::filesystem;

// The timeline is made in full and then dropped, as it is into /dev/null.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    return count;
  }
};

struct Timing {
  double seconds = 0.0;  // processor time of the frames
  int frames = 0;
  double simulated = 0.0;
};

// One run of the definition; false with *error when it does not load or the
// host noted an error.
bool TimeOneRun(const std::string& aircraft, const std::string& modules,
                bool drawEveryFrame, Timing* timing, std::string* error) {
  standin::StandInHost host(modules);
  host.SetRecordingCalls(false);
  Discard discard;
  std::ostream timeline(&discard);
  standin::AircraftRun run(host, timeline);
  if (!run.Load(aircraft, error)) return false;
  standin::RunOptions options;
  options.stepSeconds = run.StepSeconds();
  options.stopSeconds = run.StopSeconds();
  options.drawGaugesEveryFrame = drawEveryFrame;
  const std::clock_t started = std::clock();
  timing->frames = run.Run(options);
  const std::clock_t ended = std::clock();
  run.Shutdown();
  timing->seconds = static_cast<double>(ended - started) / CLOCKS_PER_SEC;
  timing->simulated = timing->frames * options.stepSeconds;
  if (host.ErrorCount() > 0) {
    *error = "the host noted an error: " + host.Errors().front();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string aircraft = KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt";
  std::string modules = standin::ExecutableFolder() + "/modules";
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--modules" && i + 1 < argc) {
      modules = argv[++i];
    } else if (!word.empty() && word[0] != '-') {
      aircraft = word;
    } else {
      std::fprintf(stderr,
                   "usage: kx9_host_speed [AIRCRAFT] [--runs N] "
                   "[--modules DIR]\n");
      return 2;
    }
  }
  // Where `standin run` works: in the aircraft's folder, holding its data/.
  aircraft = fs::absolute(aircraft).lexically_normal().string();
  modules = fs::absolute(modules).lexically_normal().string();
  std::error_code failure;
  fs::current_path(fs::path(aircraft).parent_path(), failure);
  if (failure) {
    std::fprintf(stderr, "cannot work in the folder of %s: %s\n",
                 aircraft.c_str(), failure.message().c_str());
    return 1;
  }
  fs::create_directory("data", failure);
  standin::FolderLock lock;
  std::string error;
  if (!lock.Acquire("data", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::printf("%s, fastest of %d runs, frames only, processor time\n",
              aircraft.c_str(), runs);
  for (const bool drawEveryFrame : {false, true}) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
      Timing timing;
      if (!TimeOneRun(aircraft, modules, drawEveryFrame, &timing, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      if (i == 0 || timing.seconds < best.seconds) best = timing;
    }
    const double multiple =
        best.seconds > 0 ? best.simulated / best.seconds : 0.0;
    std::printf(
        "  %-26s %d frames (%g s) in %.2f ms: %.0f times real time\n",
        drawEveryFrame ? "gauges drawn every frame:" : "gauges not drawn:",
        best.frames, best.simulated, best.seconds * 1000, multiple);
  }
  return 0;
}
