// The directives each area of the host adds to the definition language, one
// file each (<area>_directives.cpp). A directive's reader takes its items,
// reports a fault with AircraftRun::DefinitionError and returns no action,
// or returns what it does and, if the items cannot say it alone, what to
// check once the definition has loaded. `standin run` and `standin check`
// read through the same readers.
#pragma once

#include <string>

#include "definition/aircraft_run.h"

namespace standin {

// Refuses a directive: a fault of the definition at `where`.
inline AircraftRun::Reading Refuse(AircraftRun& run, const SourcePlace& where,
                                   std::string text) {
  run.DefinitionError(where, std::move(text));
  return {};
}

void AddDataBusDirectives(AircraftRun& run);       // <datm>
void AddUserAircraftDirectives(AircraftRun& run);  // <engn> <posn> <ornt>
                                                   // <accl> <radi>
void AddThrottleDirectives(AircraftRun& run);      // <levr>
void AddSceneDirectives(AircraftRun& run);         // <keyp> <keyi>
void AddPanelDirectives(AircraftRun& run);         // <clik>
void AddExpectationDirectives(AircraftRun& run);   // <expt>

}  // namespace standin
