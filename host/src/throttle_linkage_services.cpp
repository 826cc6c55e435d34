// The throttle linkage: the bus receiver "thro" and the <levr> directive.
#include <memory>

#include "host_internals.h"
#include "standin/aircraft_run.h"
#include "standin/number_text.h"

namespace standin {

namespace {

std::string ThrottleText(double value) { return NumberText(value); }

}  // namespace

void StandInHost::InstallThrottleServices() {
  bus_.SetHandler(kThrottleReceiver, [this](DataMessage& message) {
    if (message.dataTag != kThrottleDatum) return false;
    if (message.id == tags::kGetData) {
      WriteRealValue(message, throttle_.lever);
      return true;
    }
    if (message.id == tags::kSetData) {
      throttle_.engine = message.dataType == tags::kInt
                             ? ReadIntValue(message)
                             : ReadRealValue(message);
      return true;
    }
    return false;
  });
}

void AddThrottleDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // <levr> position: the pilot moves the throttle lever.
  run.AddDirective(
      MakeTag("levr"),
      [&run, &host](TextStream& items,
                    std::string* error) -> AircraftRun::Action {
        double lever = 0;
        if (!items.ReadDouble(&lever)) {
          *error = items.Where() + ": <levr> takes the lever's position";
          return {};
        }
        return [&run, &host, lever] {
          host.Throttle().lever = lever;
          run.Record({"(event)",
                      "lever",
                      {{"lever", lever}},
                      "throttle lever " + ThrottleText(lever)});
        };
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
                "throttle",
                {{"lever", throttle.lever}, {"engine_gets", throttle.engine}},
                "lever " + ThrottleText(throttle.lever) + ", engine gets " +
                    ThrottleText(throttle.engine)});
  });
}

}  // namespace standin
