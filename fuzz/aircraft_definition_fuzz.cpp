// The whole aircraft definition: the input is the definition of an aircraft
// whose folder holds the sample's files. It is loaded, run for at most
// kMostFrames frames of its own step, and shut down, as the standin
// program does.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "definition/aircraft_run.h"
#include "support/fuzz_session.h"

namespace {

constexpr int kMostFrames = 200;
constexpr const char* kSourceName = "aircraft.txt";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);

  FuzzHost host;
  std::ostringstream log;
  {
    standin::AircraftRun run(*host, log);
    std::string error;
    if (run.LoadText(kSourceName, text, Scratch::Get().Aircraft().string(),
                     &error)) {
      standin::RunOptions options;
      options.stepSeconds = run.StepSeconds();
      options.stopSeconds =
          std::min(run.StopSeconds(), run.StepSeconds() * kMostFrames);
      // Drawing is part of what a definition can provoke.
      options.drawGaugesEveryFrame = true;
      run.Run(options);
    }
    run.Shutdown();
  }
  // Clear reports about the definition: its own faults, the plug-ins it
  // names that cannot be loaded, and counts in object tags asking for more
  // memory than the host grants.
  host.Check(ReportsOfKind({standin::ReportKind::kDefinition,
                            standin::ReportKind::kPluginLoad,
                            standin::ReportKind::kMemoryRefused}));
  return 0;
}
