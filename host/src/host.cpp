// The host itself: which host is current, its reports, its call log and the
// run events services note.
#include "standin/host.h"

#include <stdexcept>

namespace standin {

StandInHost::StandInHost(std::string moduleDirectory)
    : moduleDirectory_(std::move(moduleDirectory)),
      previous_(current_),
      memory_(
          [this](const std::string& text) {
            ReportError(ReportKind::kBadFree, text);
          },
          [this](const std::string& text) {
            ReportError(ReportKind::kMemoryRefused, text);
          }) {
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

void StandInHost::NoteReport(Report report) {
  if (report.plugin.empty()) {
    report.plugin = CallingPlugin();
    report.call = callingCall_;
  }
  if (report.where.Empty()) report.where = reportPlace_;
  if (reportsTimed_ && !report.time) report.time = simulatedTime_;
  const std::string placed = PlacedText(report);
  if (report.severity == Severity::kError) {
    ++errorCount_;
    if (errors_.size() < kKeptReports) {
      errors_.push_back(placed);
      reports_.push_back(report);
    }
    if (reportSink_) reportSink_(report, 1);
    return;
  }
  ++warningCount_;
  auto seen = warningRepeats_.find(placed);
  if (seen != warningRepeats_.end()) {
    ++seen->second.count;
    return;
  }
  // Past the kept number of distinct texts a warning is shown each time.
  if (warningRepeats_.size() < kKeptReports) {
    warningRepeats_.emplace(placed, Repeats{1, reports_.size()});
    warnings_.push_back(placed);
    reports_.push_back(report);
  }
  if (reportSink_) reportSink_(report, 1);
}

void StandInHost::ClearErrors() {
  errors_.clear();
  errorCount_ = 0;
  std::vector<Report> kept;
  for (Report& report : reports_) {
    if (report.severity != Severity::kWarning) continue;
    warningRepeats_[PlacedText(report)].report = kept.size();
    kept.push_back(std::move(report));
  }
  reports_ = std::move(kept);
}

void StandInHost::ReportError(ReportKind kind, std::string text,
                              SourcePlace where) {
  NoteReport(
      MakeReport(Severity::kError, kind, std::move(text), std::move(where)));
}

void StandInHost::ReportWarning(ReportKind kind, std::string text,
                                SourcePlace where) {
  NoteReport(
      MakeReport(Severity::kWarning, kind, std::move(text), std::move(where)));
}

void StandInHost::ReportRepeatedWarnings() {
  for (const Report& report : reports_) {
    if (report.severity != Severity::kWarning) continue;
    Repeats& repeats = warningRepeats_[PlacedText(report)];
    if (repeats.count > 1 && reportSink_) reportSink_(report, repeats.count);
    repeats.count = 1;  // told; later repeats are counted afresh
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
