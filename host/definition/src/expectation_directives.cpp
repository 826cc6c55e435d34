// <expt> receiver data-tag value [tolerance]: what the datum holds at the
// end of the frame of its <when>. A run only notes whether it held;
// `standin test` says so.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "directives.h"
#include "standin/tag_text.h"
#include "support/number_text.h"

namespace standin {

namespace {

// Whether the datum holds the value: an "int " datum exactly, a real one
// within the tolerance.
bool Holds(const Datum& datum, double value, double tolerance) {
  if (!datum.isReal) return value == static_cast<double>(datum.intValue);
  return std::fabs(datum.realValue - value) <= tolerance;
}

}  // namespace

void AddExpectationDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  struct Due {
    size_t index;  // into Expectations()
    Tag receiver, dataTag;
    double value, tolerance;
  };
  // The expectations of the frame going.
  auto due = std::make_shared<std::vector<Due>>();
  run.AtFrameEnd([&run, &host, due] {
    for (const Due& check : *due) {
      Expectation& expectation = run.Expectations()[check.index];
      expectation.checked = true;
      expectation.at = run.Now();
      const auto datum = host.Bus().Find(check.receiver, check.dataTag);
      expectation.actual = datum ? DatumText(*datum) : "never set";
      expectation.met = datum && Holds(*datum, check.value, check.tolerance);
    }
    due->clear();
  });
  run.AddDirective(
      MakeTag("expt"), [&run, due](TextStream& items) -> AircraftRun::Reading {
        const SourcePlace where = items.Place();
        std::string receiver, dataTag;
        double value = 0;
        if (!items.ReadText(&receiver) || !items.ReadText(&dataTag) ||
            !items.ReadDouble(&value)) {
          return Refuse(run, where,
                        "<expt> takes a receiver, a data tag, the value it "
                        "holds and, for a real, a tolerance");
        }
        const auto receiverTag = TagFromText(receiver);
        const auto datumTag = TagFromText(dataTag);
        if (!receiverTag || !datumTag) {
          return Refuse(run, where, "<expt> tags are at most four characters");
        }
        if (!std::isfinite(value)) {
          return Refuse(run, where, "<expt> value is a finite number");
        }
        // Within a billionth of the value's size (of 1 for smaller values):
        // what the plug-ins' arithmetic may round away.
        double tolerance = 1e-9 * std::max(1.0, std::fabs(value));
        std::string expected = NumberText(value);
        if (!items.AtEnd()) {
          if (!items.ReadDouble(&tolerance) || !(tolerance >= 0) ||
              !std::isfinite(tolerance)) {
            return Refuse(run, where,
                          "<expt> tolerance is a finite number from 0");
          }
          expected += " within " + NumberText(tolerance);
        }
        Expectation expectation;
        expectation.where = where;
        expectation.what = TagText(*receiverTag) + "/" + TagText(*datumTag);
        expectation.expected = expected;
        const Due check{run.Expectations().size(), *receiverTag, *datumTag,
                        value, tolerance};
        run.Expectations().push_back(std::move(expectation));
        return {[&run, due, check, where] {
          if (!run.Running()) {
            run.DefinitionError(where,
                                "<expt> belongs under a <when>: it states "
                                "what a datum holds at the end of that frame");
            return;
          }
          due->push_back(check);
        }};
      });
}

}  // namespace standin
