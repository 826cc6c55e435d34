// Two traces compared record by record, and their differences in the words
// a person reads first: "at 2.00 s fluidpower set indn/hyso = 900, expected
// 850", a record moved in time, missing or added. `standin diff` and
// `standin test` both say what this finds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "standin/run_event.h"

namespace standin {

struct TraceDifference {
  enum class Kind {
    kChanged,   // the same thing at the same time with another value
    kMoved,     // the same thing, at another time
    kReplaced,  // the same thing, another value at another time
    kMissing,   // expected, not in the actual trace
    kAdded,     // in the actual trace, not expected
  };
  Kind kind;
  double time;       // of the actual record, or of the expected one missing
  std::string text;  // the whole difference in words
};

struct TraceComparison {
  size_t expectedRecords = 0;
  size_t actualRecords = 0;
  // In the order of the traces, the earliest first.
  std::vector<TraceDifference> differences;
  bool Agree() const { return differences.empty(); }
};

// Compares `actual` with `expected`. Records agree when their time, frame,
// source, kind and fields do, numbers compared as numbers (a CSV trace
// agrees with its JSON Lines twin); the heading's run-specific fields (the
// definition's file name and the clock) are left aside. Records that differ
// are paired with their counterpart (the same datum, part, radio, object
// or sound from the same source) where one is near.
TraceComparison CompareTraces(const std::vector<RunEvent>& expected,
                              const std::vector<RunEvent>& actual);

// A record in words without its time: "fluidpower set indn/hyso = 850",
// "keyanim keyframe canopy 30", "COM (1) active 121.5 standby 118.1".
std::string RecordWords(const RunEvent& record);

}  // namespace standin
