// <datm> receiver data-tag form value: a datum the bus holds.
#include <cmath>

#include "directives.h"
#include "standin/tag_text.h"

namespace standin {

// Adds the <datm> directive, which places a value on the data bus as if something had set it. The
// items are checked while the definition is read, and a fault is refused at the directive's place.
// What comes back is an action that holds the datum and records it; the caller runs it at once
// during set-up or keeps it for its <when> time.
void AddDataBusDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  run.AddDirective(
      MakeTag("datm"),
      [&run, &host](TextStream& items) -> AircraftRun::Reading {
        std::string receiver, dataTag, form;
        double value = 0;
        const SourcePlace where = items.Place();
        if (!items.ReadText(&receiver) || !items.ReadText(&dataTag) ||
            !items.ReadText(&form) || !items.ReadDouble(&value)) {
          return Refuse(run, where,
                        "<datm> takes a receiver, a data tag, a form (int or "
                        "real) and a value");
        }
        const auto receiverTag = TagFromText(receiver);
        const auto datumTag = TagFromText(dataTag);
        if (!receiverTag || !datumTag) {
          return Refuse(run, where, "<datm> tags are at most four characters");
        }
        Datum datum;
        if (form == "int" || form == "int ") {
          // Checked as a double before the cast, which would be undefined out of range. 2.5
          // differs from its floor of 2 and is refused, as is NaN, which equals nothing;
          // 2147483648 is one too many, while -2147483648 passes.
          if (value != std::floor(value) || value < -2147483648.0 ||
              value > 2147483647.0) {
            return Refuse(run, where,
                          "<datm> int value is not a 32-bit integer");
          }
          datum = Datum::Int(static_cast<int32_t>(value));
        } else if (form == "real") {
          datum = Datum::Real(value);
        } else {
          return Refuse(run, where,
                        "<datm> form is int or real, not \"" + form + "\"");
        }
        // The tags and the datum are captured by value because the action may run long after the
        // items are gone; the run and the host are references and must outlive it.
        return {[&run, &host, receiver = *receiverTag, tag = *datumTag, datum] {
          host.Bus().Hold(receiver, tag, datum);
          // Record drops this while the run has not begun, so a set-up <datm> sets the bus without
          // a log line.
          run.Record({"(event)",
                      RunEventKind::kDatum,
                      {{"receiver", TagText(receiver)},
                       {"datum", TagText(tag)},
                       {"value", datum.isReal ? RunEvent::Value{datum.realValue}
                                              : RunEvent::Value{std::int64_t{
                                                    datum.intValue}}}},
                      "datum " + TagText(receiver) + "/" + TagText(tag) +
                          " = " + DatumText(datum)});
        }};
      });
}

}  // namespace standin
