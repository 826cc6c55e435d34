// <levr> position: the pilot moves the throttle lever; and the linkage's
// line in the run's timeline whenever what it shows changes.
#include <memory>

#include "directives.h"
#include "support/number_text.h"

namespace standin {

void AddThrottleDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  run.AddDirective(MakeTag("levr"),
                   [&run, &host](TextStream& items) -> AircraftRun::Reading {
                     double lever = 0;
                     if (!items.ReadDouble(&lever)) {
                       return Refuse(run, items.Place(),
                                     "<levr> takes the lever's position");
                     }
                     return {[&run, &host, lever] {
                       host.Throttle().lever = lever;
                       run.Record({"(event)",
                                   RunEventKind::kLever,
                                   {{"lever", lever}},
                                   "throttle lever " + ShortNumberText(lever)});
                     }};
                   });
  run.BeforeTimeSlices([&host] { host.Throttle().FollowLever(); });
  // One line whenever the lever or what the engine gets shows another value;
  // compared as numbers, since this runs every frame.
  struct Shown {
    bool any = false;
    double lever = 0.0;
    double engine = 0.0;
  };
  auto shown = std::make_shared<Shown>();
  run.AfterTimeSlices([&run, &host, shown] {
    const ThrottleLinkage& throttle = host.Throttle();
    if (shown->any && SameNumberText(throttle.lever, shown->lever) &&
        SameNumberText(throttle.engine, shown->engine)) {
      return;
    }
    *shown = {true, throttle.lever, throttle.engine};
    run.Record({"(throttle)",
                RunEventKind::kThrottle,
                {{"lever", throttle.lever}, {"engine_gets", throttle.engine}},
                "lever " + ShortNumberText(throttle.lever) + ", engine gets " +
                    ShortNumberText(throttle.engine)});
  });
}

}  // namespace standin
