// The data bus as the plug-ins reach it (SendDataMessage), and the <datm>
// directive that gives it a datum.
#include <cmath>
#include <iomanip>
#include <sstream>

#include "host_internals.h"
#include "standin/aircraft_run.h"

namespace standin {

namespace {

int SendDataMessage(DataMessage* message) {
  Internals().Record(slots::kSendDataMessage, "SendDataMessage",
                     MessageTags{message->id, message->dataTag,
                                 message->dataType, message->receiver});
  return Host().Bus().Deliver(*message, Internals().CallingPlugin());
}

}  // namespace

void StandInHost::InstallDataBusServices() {
  Install<slots::kSendDataMessage>(services_, &SendDataMessage);
}

void AddDataBusDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // <datm> receiver data-tag form value: a datum the bus holds.
  run.AddDirective(
      MakeTag("datm"),
      [&run, &host](TextStream& items,
                    std::string* error) -> AircraftRun::Action {
        std::string receiver, dataTag, form;
        double value = 0;
        const std::string where = items.Where();
        if (!items.ReadText(&receiver) || !items.ReadText(&dataTag) ||
            !items.ReadText(&form) || !items.ReadDouble(&value)) {
          *error = where +
                   ": <datm> takes a receiver, a data tag, "
                   "a form (int or real) and a value";
          return {};
        }
        const auto receiverTag = TagFromText(receiver);
        const auto datumTag = TagFromText(dataTag);
        if (!receiverTag || !datumTag) {
          *error = where + ": <datm> tags are at most four characters";
          return {};
        }
        Datum datum;
        if (form == "int" || form == "int ") {
          if (value != std::floor(value) || value < -2147483648.0 ||
              value > 2147483647.0) {
            *error = where + ": <datm> int value is not a 32-bit integer";
            return {};
          }
          datum = Datum::Int(static_cast<int32_t>(value));
        } else if (form == "real") {
          datum = Datum::Real(value);
        } else {
          *error = where + ": <datm> form is int or real, not \"" + form + "\"";
          return {};
        }
        return [&run, &host, receiver = *receiverTag, tag = *datumTag, datum] {
          host.Bus().Hold(receiver, tag, datum);
          run.Record({"(event)",
                      "datum",
                      {{"receiver", TagText(receiver)},
                       {"datum", TagText(tag)},
                       {"value", datum.isReal
                                     ? RunEvent::Value{datum.realValue}
                                     : RunEvent::Value{
                                           std::int64_t{datum.intValue}}}},
                      "datum " + TagText(receiver) + "/" + TagText(tag) +
                          " = " + DatumText(datum)});
        };
      });
}

}  // namespace standin
