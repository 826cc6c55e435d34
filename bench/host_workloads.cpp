#include "host_workloads.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bench {

namespace fs = std::filesystem;

HostRun::HostRun(const std::string& modules, const std::string& sourceName,
                 const std::string& text, const std::string& folder)
    : host_(modules), run_(host_, timeline_) {
  // As a session runs: neither calls nor messages recorded.
  host_.SetRecordingCalls(false);
  host_.Bus().SetRecordingMessages(false);
  if (!run_.LoadText(sourceName, text, folder, &error_)) {
    if (error_.empty()) error_ = sourceName + " did not load";
    return;
  }
  // A warning means something is not measured (a part list refused, say).
  if (!host_.Warnings().empty()) {
    error_ = "the host warned: " + host_.Warnings().front();
    return;
  }
  standin::RunOptions options;
  options.stepSeconds = run_.StepSeconds();
  options.stopSeconds = run_.StopSeconds();
  run_.BeginRun(options);
  begun_ = true;
}

HostRun::~HostRun() {
  if (!begun_) return;
  run_.EndRun();
  run_.Shutdown();
}

bool HostRun::Frame() {
  run_.RunFrame();
  if (host_.ErrorCount() == 0) return true;
  error_ = "the host noted an error: " + host_.Errors().front();
  return false;
}

std::unique_ptr<HostRun> SampleRun(const std::string& modules,
                                   const std::string& aircraftFile) {
  std::ifstream file(aircraftFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return std::make_unique<HostRun>(modules, aircraftFile, text.str(),
                                   fs::path(aircraftFile).parent_path());
}

MovingPartsAircraft::MovingPartsAircraft(int parts) {
  const auto stamp =
      std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0;; ++attempt) {
    folder_ = fs::temp_directory_path() /
              ("kx9-moving-parts-" + std::to_string(stamp) + "-" +
               std::to_string(attempt));
    std::error_code failure;
    if (fs::create_directory(folder_, failure)) break;
  }
  fs::create_directories(folder_ / "modules" / "pc");
  std::ofstream list(folder_ / "modules" / "pc" / "KeyMoves.txt",
                     std::ios::binary);
  list << "<numP> " << parts << "\n<Part>\n";
  for (int i = 0; i < parts; ++i) {
    list << "  \"KX9 Kestrel\" 67 part_" << i
         << " \"0,-1\" \"1e9,0,0\" \"0,0,0\" NULL\n";
  }
  definition_ =
      "<airc> \"KX9 Kestrel\"\n<step> 0.05\n<stop> 1000\n<plug> \"keyanim\"\n"
      "<when> 0.05\n<keyp> 67\n";
}

MovingPartsAircraft::~MovingPartsAircraft() {
  std::error_code failure;
  fs::remove_all(folder_, failure);
}

std::unique_ptr<HostRun> MovingPartsRun(const std::string& modules,
                                        const MovingPartsAircraft& aircraft) {
  return std::make_unique<HostRun>(
      modules, (aircraft.Folder() / "aircraft.txt").string(),
      aircraft.Definition(), aircraft.Folder().string());
}

}  // namespace bench
