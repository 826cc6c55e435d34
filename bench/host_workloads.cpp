/*
 * Builds the workloads that the benchmarks time frame by frame: an aircraft definition read from a
 * file, a generated one with a chosen number of moving parts, and a plug-in that sends a chosen
 * number of data messages per frame. All of them go through HostRun, whose constructor loads and
 * begins the run, so that callers measure Frame alone. A failed load or a host warning is kept as
 * the error text instead of being thrown. The message workload shares its state with a plain
 * callback through one file-wide pointer, which is set after loading and cleared after the run is
 * gone.
 */
#include "host_workloads.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "abi/callbacks.h"
#include "abi/records.h"
#include "abi/service_table.h"

namespace bench {

namespace fs = std::filesystem;

HostRun::HostRun(const std::string& modules, const std::string& sourceName,
                 const std::string& text, const std::string& folder)
    : host_(modules), run_(host_, timeline_) {
  // As a session runs: neither calls nor messages recorded.
  host_.SetRecordingCalls(false);
  host_.Bus().SetRecordingMessages(false);
  if (!run_.LoadText(sourceName, text, folder, &error_)) {
    // Gives the failure a text even when the loader left none, so callers have something to print.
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
  // begun_ stays false after a failed load or a warning; such a run has nothing to end.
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
    // create_directory gives false for a folder that already exists, so the loop ends only on one
    // made here, which the destructor may remove whole.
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
  // Key 67 is the key in every part line above, so the one key event at 0.05 s, one step in,
  // addresses all parts.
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
  // The text comes from memory; aircraft.txt only names the source and is not written to the
  // folder.
  return std::make_unique<HostRun>(
      modules, (aircraft.Folder() / "aircraft.txt").string(),
      aircraft.Definition(), aircraft.Folder().string());
}

// What the harness's time slice sends.
struct Publishing {
  SendDataMessageFn send = nullptr;
  std::vector<DataMessage> messages;
  bool changing = false;
  int32_t frame = 0;
};

namespace {

// A library time slice is a plain function: one publishing run at a time.
Publishing* publishing = nullptr;

void PublishingSlice(float /*seconds*/) {
  ++publishing->frame;
  for (DataMessage& message : publishing->messages) {
    // Frame 1 sends 1 in every datum, frame 2 sends 2; when not changing, the values set at
    // construction are sent again.
    if (publishing->changing) WriteIntValue(message, publishing->frame);
    publishing->send(&message);
  }
}

}  // namespace

PublishingRun::PublishingRun(const std::string& modules, int datums,
                             bool changing)
    : state_(std::make_unique<Publishing>()) {
  run_ = std::make_unique<HostRun>(
      modules, "publishing.txt",
      "<airc> \"KX9 Kestrel\"\n<step> 0.05\n<stop> 1000\n"
      "<plug> \"loadfactor\"\n",
      ".");
  if (!run_->Loaded()) return;
  standin::StandInHost& host = run_->Host();
  Publishing& state = *state_;
  state.send = reinterpret_cast<SendDataMessageFn>(
      host.Services()[slots::kSendDataMessage]);
  state.changing = changing;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < datums; ++i) {
    // Three base-36 digits after the d: 100 is 2 * 36 + 28 and gives "d02s". Tags repeat from
    // 46656 datums on.
    const char tag[5] = {'d', kDigits[i / 1296 % 36], kDigits[i / 36 % 36],
                         kDigits[i % 36], '\0'};
    DataMessage message{};
    message.id = tags::kSetData;
    message.dataTag = MakeTag(tag);
    message.dataType = tags::kInt;
    message.receiver = tags::kIndicators;
    WriteIntValue(message, i);
    state.messages.push_back(message);
  }
  // Set before the callback is installed, because PublishingSlice follows the pointer unchecked.
  publishing = state_.get();
  host.Plugins().front()->callbacks[kDllTimeSlice] =
      reinterpret_cast<FunctionWord>(&PublishingSlice);
}

PublishingRun::~PublishingRun() {
  // The run ends first, while the state its time slice uses still exists.
  run_.reset();
  publishing = nullptr;
}

}  // namespace bench
