/*
 * Turns a report into a run event whose placed text is both its message field and its line.
 */
#include "definition/report_event.h"

namespace standin {

RunEvent ReportEvent(const Report& report, const AircraftRun& run) {
  const std::string text = PlacedText(report);
  RunEvent event{report.plugin.empty() ? "(host)" : report.plugin,
                 report.severity == Severity::kError ? RunEventKind::kError
                                                     : RunEventKind::kWarning,
                 {{"message", text}},
                 text};
  event.time = report.time.value_or(0.0);
  // While the run is not going, the event counts as frame 0.
  event.frame = run.Running() ? run.Frame() : 0;
  return event;
}

}  // namespace standin
