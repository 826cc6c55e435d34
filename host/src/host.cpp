// The host itself: which host is current, its reports, its call log and the
// run events services note.
#include "standin/host.h"

#include <stdexcept>

namespace standin {

StandInHost::StandInHost(std::string moduleDirectory)
    : moduleDirectory_(std::move(moduleDirectory)),
      previous_(current_),
      memory_([this](const std::string& text) { ReportError(text); }) {
  InstallServices();
  current_ = this;
}

StandInHost::~StandInHost() {
  // Libraries go before the memory they may still point into is released;
  // their destructors run nothing of the plug-in's beyond unloading.
  plugins_.clear();
  current_ = previous_;
}

void StandInHost::NoCurrentHost() {
  throw std::logic_error("no stand-in host is alive");
}

void StandInHost::InstallServices() {
  InstallCoreServices();  // first: it fills every slot with a trap
  InstallStreamServices();
  InstallDataBusServices();
  InstallUserAircraftServices();
  InstallThrottleServices();
  InstallWorldObjectServices();
  InstallSceneServices();
  InstallPanelServices();
}

void StandInHost::ReportError(const std::string& text) {
  ++errorCount_;
  if (errors_.size() < kKeptReports) errors_.push_back(text);
  if (reportSink_) reportSink_("error: " + text);
}

void StandInHost::ReportWarning(const std::string& text) {
  ++warningCount_;
  auto seen = warningRepeats_.find(text);
  if (seen != warningRepeats_.end()) {
    ++seen->second;
    return;
  }
  // Past the kept number of distinct texts a warning is shown each time.
  if (warningRepeats_.size() < kKeptReports) {
    warningRepeats_.emplace(text, 1);
    warnings_.push_back(text);
  }
  if (reportSink_) reportSink_("warning: " + text);
}

void StandInHost::ReportRepeatedWarnings() {
  for (const std::string& text : warnings_) {
    uint64_t& count = warningRepeats_[text];
    if (count > 1 && reportSink_) {
      reportSink_("warning, " + std::to_string(count) +
                  " times in all: " + text);
    }
    count = 1;  // told; later repeats are counted afresh
  }
}

void StandInHost::NoteRunEvent(RunEvent event) {
  runEvents_.push_back(std::move(event));
}

std::vector<RunEvent> StandInHost::TakeRunEvents() {
  return std::exchange(runEvents_, {});
}

void StandInHost::RecordCall(ServiceCall call) {
  calls_.push_back(std::move(call));
}

}  // namespace standin
