// The session's recording: the definition's set-up kept as written but for
// its <stop>, which the session's end replaces, the inputs merged among its
// timed events in the order the frames applied them at the step's
// precision, the file's comments above its <when>s kept with them, and
// nothing the session did not reach.
#include "serve/recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using standin::serve::Recording;

const char* const kDefinition =
    "// A short flight.\n"
    "<plug> \"keyanim\"\n"
    "<step> 0.05\n"
    "<stop> 12.0\n"
    "// The canopy opens,\n"
    "// then the gear goes up.\n"
    "<when> 1.0\n"
    "<keyp> 67   // the canopy\n"
    "// Gear up.\n"
    "<when> 1.02\n"
    "<datm> \"indx\" \"gear\" int 1\n"
    "<when> 3.0 <radi> 1 121.5 118.1\n";

struct Input {
  double frameTime;
  const char* directive;
};

// The events up to 1.02 s as the recording writes them.
const std::string kFirstTwo =
    "// The canopy opens,\n// then the gear goes up.\n<when> 1.0\n<keyp> 67\n"
    "\n// Gear up.\n<when> 1.02\n<datm> \"indx\" \"gear\" int 1\n";

struct Case {
  const char* name;
  bool withEvents;
  std::vector<Input> inputs;
  double end;
  std::string timed;  // the text after the recording's own comment
  const char* stop;   // the stop's time as written
};

const Case kCases[] = {
    {"NoInputsKeepsTheEventsReached",
     true,
     {},
     1.5,
     kFirstTwo,
     "1.50"},
    {"AnInputBetweenEvents",
     true,
     {{2.0, "<keyp> 71"}},
     3.0,
     kFirstTwo + std::string("<when> 2.00\n<keyp> 71\n<when> 3.0\n"
                             "<radi> 1 121.5 118.1\n"),
     "3.0"},
    // The frame at 1.0 also played the event timed 1.02: the input goes
    // after it, at its time.
    {"AnInputInAFrameWithALaterEvent",
     true,
     {{1.0, "<keyp> 70"}, {1.0, "<keyp> 71"}},
     1.05,
     kFirstTwo + std::string("<keyp> 70\n<keyp> 71\n"),
     "1.05"},
    {"WithoutEventsOnlyTheInputs",
     false,
     {{0.5, "<clik> \"gcom\" 192 48 1"}},
     2.0,
     "<when> 0.50\n<clik> \"gcom\" 192 48 1\n",
     "2.00"},
    // An event within half a frame after the end ran in the last frame.
    {"AnEventInTheLastFrameMovesTheStop",
     true,
     {},
     1.0,
     kFirstTwo,
     "1.02"},
    // A frame's time carries the sum of its steps' rounding; the
    // recording writes it at the step's precision.
    {"FrameTimesAtTheStepsPrecision",
     false,
     {{7.550000000000001, "<keyp> 67"}, {7.6000000000000005, "<keyp> 71"}},
     7.6500000000000012,
     "<when> 7.55\n<keyp> 67\n<when> 7.60\n<keyp> 71\n",
     "7.65"},
};

class RecordingTest : public ::testing::TestWithParam<Case> {};

TEST_P(RecordingTest, WritesTheDefinitionWithTheInputs) {
  const Case& c = GetParam();
  Recording recording(kDefinition, c.withEvents, 0.05);
  for (const Input& input : c.inputs) {
    recording.Add(recording.InputTime(input.frameTime), input.directive);
  }
  const std::string text = recording.Text(c.end);
  const std::string setUp =
      "// A short flight.\n<plug> \"keyanim\"\n<step> 0.05\n<stop> " +
      std::string(c.stop) +
      "  // the session's end, recorded by standin serve\n"
      "\n// Recorded by standin serve: the inputs given on its page among "
      "the\n// definition's events.\n";
  ASSERT_EQ(text.substr(0, setUp.size()), setUp);
  EXPECT_EQ(text.substr(setUp.size()), c.timed);
}

// However the definition says its end, the recording has one <stop>, the
// session's, and says nothing of inputs it does not have.
TEST(RecordingStopTest, OneStopWhereverTheDefinitionHadIt) {
  const struct {
    const char* name;
    const char* definition;
    const char* recorded;
  } rows[] = {
      {"NoStop", "<step> 0.05\n<levr> 1\n",
       "<step> 0.05\n<levr> 1\n"
       "<stop> 2.00  // the session's end, recorded by standin serve\n"},
      {"StopSharingALine", "<step> 0.05 <stop> 9 <levr> 1\n",
       "<step> 0.05 <levr> 1\n"
       "<stop> 2.00  // the session's end, recorded by standin serve\n"},
      {"TwoStops", "<stop> 9\n<levr> 1\n<stop> 8\n",
       "<stop> 2.00  // the session's end, recorded by standin serve\n"
       "<levr> 1\n"},
      {"StopOnTheFirstWhensLine", "<levr> 1 <stop> 9 <when> 5 <keyp> 67\n",
       "<levr> 1\n"
       "<stop> 2.00  // the session's end, recorded by standin serve\n"},
      {"StopAmongTheEvents", "<levr> 1\n<when> 1 <stop> 9\n",
       "<levr> 1\n"
       "<stop> 2.00  // the session's end, recorded by standin serve\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Recording recording(row.definition, true, 0.05);
    EXPECT_EQ(recording.Text(2.0), row.recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           return row.param.name;
                         });

}  // namespace
