// A host report as a run records it in its trace.
#pragma once

#include "definition/aircraft_run.h"
#include "standin/report.h"
#include "standin/run_event.h"

namespace standin {

// An error or warning record of the plug-in that caused it (or "(host)"),
// its placed text as the message, at the report's simulated time and the
// run's frame (0 while the definition loads).
RunEvent ReportEvent(const Report& report, const AircraftRun& run);

}  // namespace standin
