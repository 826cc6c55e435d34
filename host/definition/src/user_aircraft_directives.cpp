// The user's aircraft as the definition sets it: <engn> engine state,
// <posn>, <ornt>, <accl> x y z, and <radi> kind active standby.
#include <string>

#include "abi/radio.h"
#include "directives.h"
#include "standin/code_names.h"
#include "standin/tag_text.h"
#include "support/number_text.h"

namespace standin {

namespace {

// Stops at the first item that does not read as a number, so a failed call may leave the vector
// partly filled; the caller reads into a fresh value and drops it on failure.
bool ReadVector(TextStream& items, Vector3* vector) {
  return items.ReadDouble(&vector->v[0]) && items.ReadDouble(&vector->v[1]) &&
         items.ReadDouble(&vector->v[2]);
}

// The radio kinds the host keeps (COM, transponder, ADF); a plug-in asks
// for no other.
bool IsKnownRadioKind(int kind) {
  return kind == radio::kCom || kind == radio::kTransponder ||
         kind == radio::kAdf;
}

}  // namespace

// Each of the five readers checks its items and answers with a refusal or with an action. The
// aircraft is changed and the event recorded inside the action alone, so a refused directive
// leaves the aircraft as it was. Readers and actions hold the run and its host by reference, so
// both must outlive them.
void AddUserAircraftDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  run.AddDirective(MakeTag("engn"),
                   [&run, &host](TextStream& items) -> AircraftRun::Reading {
                     int engine = 0, state = 0;
                     if (!items.ReadInt(&engine) || !items.ReadInt(&state)) {
                       return Refuse(
                           run, items.Place(),
                           "<engn> takes an engine number and a state");
                     }
                     // The numbers are copied into the action, since the reader's locals are gone
                     // once it has returned.
                     return {[&run, &host, engine, state] {
                       host.Aircraft().engineStates[engine] = state;
                       run.Record({"(event)",
                                   RunEventKind::kEngine,
                                   {{"engine", std::int64_t{engine}},
                                    {"state", std::int64_t{state}}},
                                   "engine " + std::to_string(engine) +
                                       " state " + std::to_string(state)});
                     }};
                   });
  struct VectorDirective {
    Tag tag;
    // The vector of the aircraft that the tag sets; a member pointer lets one reader serve all
    // three tags.
    Vector3 UserAircraft::*member;
    RunEventKind kind;
  };
  const VectorDirective vectors[] = {
      {MakeTag("posn"), &UserAircraft::position, RunEventKind::kPosition},
      {MakeTag("ornt"), &UserAircraft::orientation, RunEventKind::kOrientation},
      {MakeTag("accl"), &UserAircraft::acceleration,
       RunEventKind::kAcceleration},
  };
  for (const VectorDirective& vector : vectors) {
    run.AddDirective(
        vector.tag,
        [&run, &host, vector](TextStream& items) -> AircraftRun::Reading {
          Vector3 value{};
          if (!ReadVector(items, &value)) {
            return Refuse(run, items.Place(),
                          "<" + TagText(vector.tag) + "> takes three numbers");
          }
          return {[&run, &host, vector, value] {
            // Member access binds tighter than .*, so the row's pointer is fetched first and then
            // applied to the aircraft.
            host.Aircraft().*vector.member = value;
            RunEvent event{"(event)",
                           vector.kind,
                           {},
                           TagText(vector.tag) + " (" +
                               ShortNumberText(value.v[0]) + ", " +
                               ShortNumberText(value.v[1]) + ", " +
                               ShortNumberText(value.v[2]) + ")"};
            AddXyz(&event, value.v);
            run.Record(std::move(event));
          }};
        });
  }
  run.AddDirective(
      MakeTag("radi"),
      [&run, &host](TextStream& items) -> AircraftRun::Reading {
        int kind = 0;
        UserAircraft::Radio radio;
        // Taken before anything is read, so that refusing an unknown kind points at where the
        // items begin and not past the three that were read.
        const SourcePlace where = items.Place();
        if (!items.ReadInt(&kind) || !items.ReadDouble(&radio.active) ||
            !items.ReadDouble(&radio.standby)) {
          return Refuse(
              run, items.Place(),
              "<radi> takes a radio kind, an active and a standby value");
        }
        // Checked after all three reads, so a directive that is both short and of an unknown kind
        // is refused for being short. The numbers in the message are written out by hand and must
        // follow IsKnownRadioKind.
        if (!IsKnownRadioKind(kind)) {
          return Refuse(run, where,
                        "<radi> radio kind " + std::to_string(kind) +
                            " is none the host knows (1 COM, 8 transponder, 64 "
                            "ADF)");
        }
        return {[&run, &host, kind, radio] {
          // The key is the kind with one fixed unit, so a later <radi> of the same kind replaces
          // both values.
          host.Aircraft().radios[{kind, radio::kUnit}] = radio;
          run.Record({"(event)",
                      RunEventKind::kRadio,
                      {{"radio", std::int64_t{kind}},
                       {"active", radio.active},
                       {"standby", radio.standby}},
                      RadioText(kind) + " active " +
                          ShortNumberText(radio.active) + " standby " +
                          ShortNumberText(radio.standby)});
        }};
      });
}

}  // namespace standin
