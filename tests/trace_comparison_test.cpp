// Two traces compared record by record: the differences a person reads
// first, in words, the earliest first; records that differ only in form
// (a CSV trace and its JSON Lines twin) or in the heading's run-specific
// fields agree.
#include "flight/trace_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace testing_support {
namespace {

using standin::RunEvent;
using standin::RunEventKind;
using standin::TraceComparison;

// Stamps a record with its time and the frame that falls on it at 20 frames a second, replacing
// whatever the record held, so the two never disagree: 0.05 s gives frame 1 and 2.45 s gives frame
// 49.
RunEvent At(double time, RunEvent event) {
  event.time = time;
  // Rounded, not truncated: a product such as 2.45 * 20 may land just below the whole number in
  // binary, and a plain cast would then give the frame before.
  event.frame = static_cast<int>(std::lround(time * 20));
  return event;
}

// The definition and clock are the fields a case may vary without a difference being expected;
// another stop time has to be reported. The aircraft and the step stay fixed.
RunEvent Heading(const std::string& definition = "flight.txt",
                 const std::string& clock = "simulated from 0",
                 double stop = 10) {
  return At(0, {"(host)",
                RunEventKind::kRun,
                {{"aircraft", std::string("KX9 Kestrel")},
                 {"definition", definition},
                 {"stop", stop},
                 {"step", 0.05},
                 {"clock", clock}},
                ""});
}

// The receiver and datum are fixed, so two of these differ only in time and value. The value is
// passed as the variant itself, which lets a case give the same number as an integer, a real or
// text.
RunEvent Pressure(double time, RunEvent::Value value) {
  return At(time, {"fluidpower",
                   RunEventKind::kPublished,
                   {{"receiver", std::string("indn")},
                    {"datum", std::string("hyso")},
                    {"value", value}},
                   ""});
}

// The frame here is the keyframe's own number, not the record's frame, which At works out from the
// time: Keyframe(2.4, "canopy", 29) is keyframe 29 on frame 48.
RunEvent Keyframe(double time, const std::string& part, std::int64_t frame) {
  return At(time, {"keyanim",
                   RunEventKind::kKeyframe,
                   {{"part", part}, {"keyframe", frame}},
                   ""});
}

RunEvent Radio(double time, double active, double standby) {
  return At(
      time,
      {"(event)",
       RunEventKind::kRadio,
       {{"radio", std::int64_t{1}}, {"active", active}, {"standby", standby}},
       ""});
}

// Keeps the order of the differences, so comparing the result with a case's list checks their
// wording, number and order at once.
std::vector<std::string> Texts(const TraceComparison& comparison) {
  std::vector<std::string> texts;
  for (const auto& difference : comparison.differences) {
    texts.push_back(difference.text);
  }
  return texts;
}

// One row of the table: the two traces and the texts expected, in order. An empty list means that
// the traces must agree.
struct ComparisonCase {
  const char* name;
  std::vector<RunEvent> expected, actual;
  std::vector<std::string> differences;
};

class TraceComparisonTest : public testing::TestWithParam<ComparisonCase> {};

TEST_P(TraceComparisonTest, SaysWhatDiffers) {
  const ComparisonCase& c = GetParam();
  // The expected trace goes first. Swapped, a missing record would read as added and the values on
  // either side of "expected" would change places.
  const TraceComparison comparison =
      standin::CompareTraces(c.expected, c.actual);
  EXPECT_EQ(Texts(comparison), c.differences);
  // Agree() has to hold exactly when no difference is listed, so each row checks it as well as the
  // texts.
  EXPECT_EQ(comparison.Agree(), c.differences.empty());
}

// The rows cover the ways a difference is put: another value at the same time is one difference
// giving both values, the same content at another time is one move, and a record without a
// counterpart is missing or added.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceComparisonTest,
    testing::Values(
        ComparisonCase{"Alike",
                       {Heading(), Pressure(0.05, std::int64_t{1050})},
                       {Heading(), Pressure(0.05, std::int64_t{1050})},
                       {}},
        // Another file name and clock make another run of the same flight;
        // another stop time makes another flight.
        ComparisonCase{"HeadingsRunSpecificFieldsAside",
                       {Heading("a.txt", "simulated from 0")},
                       {Heading("b.txt", "real")},
                       {}},
        ComparisonCase{"HeadingsStopTime",
                       {Heading("a.txt", "real", 10)},
                       {Heading("a.txt", "real", 12)},
                       {"at 0.00 s the run of \"KX9 Kestrel\" for 12 s in "
                        "steps of 0.05 s, expected \"KX9 Kestrel\" for 10 s "
                        "in steps of 0.05 s"}},
        // A whole number read back from CSV is an integer, from JSON a
        // real; a value that is not finite is text in JSON.
        ComparisonCase{"NumbersComparedAsNumbers",
                       {Pressure(0.05, std::int64_t{1050}),
                        Pressure(0.1, std::string("nan"))},
                       {Pressure(0.05, 1050.0), Pressure(0.1, std::nan(""))},
                       {}},
        ComparisonCase{"ValueChanged",
                       {Heading(), Pressure(0.05, std::int64_t{1050}),
                        Pressure(2.0, std::int64_t{850}),
                        Pressure(8.05, std::int64_t{1050})},
                       {Heading(), Pressure(0.05, std::int64_t{1050}),
                        Pressure(2.0, std::int64_t{900}),
                        Pressure(8.05, std::int64_t{1050})},
                       {"at 2.00 s fluidpower set indn/hyso = 900, expected "
                        "850"}},
        // Moved past a record that agrees: still one difference.
        ComparisonCase{
            "RecordMoved",
            {Keyframe(2.4, "canopy", 29), Keyframe(2.45, "canopy", 30),
             Pressure(2.5, std::int64_t{850})},
            {Keyframe(2.4, "canopy", 29), Pressure(2.5, std::int64_t{850}),
             Keyframe(2.5, "canopy", 30)},
            {"keyanim keyframe canopy 30 at 2.50 s, expected at "
             "2.45 s"}},
        ComparisonCase{"RecordMissingAndAdded",
                       {Radio(0, 118.1, 121.5), Keyframe(1.0, "canopy", 1)},
                       {Radio(0, 118.1, 121.5), Keyframe(1.0, "flap", 1)},
                       {"missing at 1.00 s: keyanim keyframe canopy 1",
                        "added at 1.00 s: keyanim keyframe flap 1"}},
        ComparisonCase{"StartingValueChanged",
                       {Heading(), Radio(0, 118.1, 121.5)},
                       {Heading(), Radio(0, 118.2, 121.5)},
                       {"at 0.00 s COM (1) active 118.2 standby 121.5, "
                        "expected active 118.1 standby 121.5"}},
        ComparisonCase{"TraceCutShort",
                       {Pressure(0.05, std::int64_t{1050}),
                        Pressure(2.0, std::int64_t{850})},
                       {Pressure(0.05, std::int64_t{1050})},
                       {"missing at 2.00 s: fluidpower set indn/hyso = 850"}}),
    [](const testing::TestParamInfo<ComparisonCase>& row) {
      // Names each test after its row instead of its index. GoogleTest needs these names unique
      // and made of letters, digits or underscores.
      return row.param.name;
    });

// Traces too far apart to align record by record are still compared, each
// difference paired by what it is about, in bounded time and memory.
TEST(TraceComparisonLimits, TracesFarApartAreStillCompared) {
  // Each frame's value differs from the expected one by 1, so no record agrees with the one at its
  // own time, though it equals the expected value of the next frame.
  std::vector<RunEvent> expected, actual;
  for (int frame = 1; frame <= 6000; ++frame) {
    expected.push_back(Pressure(frame * 0.05, std::int64_t{frame}));
    actual.push_back(Pressure(frame * 0.05, std::int64_t{frame + 1}));
  }
  const TraceComparison comparison = standin::CompareTraces(expected, actual);
  // One difference a frame: pairing by time gives 6000 changed values, where unpaired records
  // would give 12000 missing and added ones. It is an ASSERT because front() below needs a list
  // that is not empty.
  ASSERT_EQ(comparison.differences.size(), 6000u);
  EXPECT_EQ(comparison.differences.front().text,
            "at 0.05 s fluidpower set indn/hyso = 2, expected 1");
}

}  // namespace
}  // namespace testing_support
