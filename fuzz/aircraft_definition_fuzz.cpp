// The whole aircraft definition: the input is the definition of an aircraft
// whose folder holds the sample's files. It is loaded, run for at most
// kMostFrames frames of its own step, and shut down, as the standin
// program does.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>

#include "standin/aircraft_run.h"
#include "standin/text_stream.h"
#include "support/fuzz_session.h"

namespace {

constexpr int kMostFrames = 200;
constexpr const char* kSourceName = "aircraft.txt";

// The plug-in names the definition asks for, as its tokens show them.
// A name that is not a plain name inside the modules folder, or one named
// twice, is left out here until the host refuses both itself: neither is
// the plug-ins' input, and a path could load any library on the machine.
bool PluginNamesArePlain(const std::string& text) {
  standin::TextStream stream(kSourceName, text);
  if (!stream.Error().empty()) return true;  // the host rejects it first
  std::set<std::string> seen;
  while (!stream.AtEnd()) {
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      stream.TakeItemsToNextTag();
      continue;
    }
    if (*tag != MakeTag("plug")) continue;
    std::string name;
    if (!stream.ReadText(&name)) continue;
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos || !seen.insert(name).second) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!PluginNamesArePlain(text)) return 0;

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
  // Clear reports about the definition: its own lines, and the plug-ins
  // it names that cannot be loaded.
  host.Check([](const std::string& error) {
    return error.rfind(std::string(kSourceName) + ":", 0) == 0 ||
           (error.rfind("plug-in ", 0) == 0 &&
            error.find(" registered ") == std::string::npos);
  });
  return 0;
}
