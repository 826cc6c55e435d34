// A directive of the definition language that reaches into the host's
// private plumbing. Directives set the host's state through its public API
// (standin/...) only, so with KX9_CROSS_THE_BOUNDARY this must not compile;
// without it, it must.
#include "definition/aircraft_run.h"

#ifdef KX9_CROSS_THE_BOUNDARY
#include "host_internals.h"
void AddBackDoorDirective(standin::AircraftRun& run) {
  run.AddDirective(MakeTag("door"), [](standin::TextStream&) {
    standin::Internals().Record(0, "door");
    return standin::AircraftRun::Reading{};
  });
}
#endif

void AddPublicDirective(standin::AircraftRun& run) {
  run.AddDirective(MakeTag("open"), [&run](standin::TextStream&) {
    return standin::AircraftRun::Reading{[&run] { run.Host().PressKey(67); }};
  });
}
