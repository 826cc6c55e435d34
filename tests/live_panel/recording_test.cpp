// The session's recording: the definition's set-up kept as written, the
// inputs merged among its timed events in the order the frames applied
// them, and nothing the session did not reach.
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
    "<when> 1.0\n"
    "<keyp> 67   // the canopy\n"
    "<when> 1.02\n"
    "<datm> \"indx\" \"gear\" int 1\n"
    "<when> 3.0 <radi> 1 121.5 118.1\n";

struct Input {
  double frameTime;
  const char* directive;
};

struct Case {
  const char* name;
  bool withEvents;
  std::vector<Input> inputs;
  double end;
  const char* timed;  // the text after the set-up part and the stop line
  const char* stop;
};

const Case kCases[] = {
    {"NoInputsKeepsTheEventsReached",
     true,
     {},
     1.5,
     "<when> 1\n<keyp> 67\n<when> 1.02\n<datm> \"indx\" \"gear\" int 1\n",
     "<stop> 1.5\n"},
    {"AnInputBetweenEvents",
     true,
     {{2.0, "<keyp> 71"}},
     3.0,
     "<when> 1\n<keyp> 67\n<when> 1.02\n<datm> \"indx\" \"gear\" int 1\n"
     "<when> 2\n<keyp> 71\n<when> 3\n<radi> 1 121.5 118.1\n",
     "<stop> 3\n"},
    // The frame at 1.0 also played the event timed 1.02: the input goes
    // after it, at its time.
    {"AnInputInAFrameWithALaterEvent",
     true,
     {{1.0, "<keyp> 70"}, {1.0, "<keyp> 71"}},
     1.05,
     "<when> 1\n<keyp> 67\n<when> 1.02\n<datm> \"indx\" \"gear\" int 1\n"
     "<keyp> 70\n<keyp> 71\n",
     "<stop> 1.05\n"},
    {"WithoutEventsOnlyTheInputs",
     false,
     {{0.5, "<clik> \"gcom\" 192 48 1"}},
     2.0,
     "<when> 0.5\n<clik> \"gcom\" 192 48 1\n",
     "<stop> 2\n"},
    // An event within half a frame after the end ran in the last frame.
    {"AnEventInTheLastFrameMovesTheStop",
     true,
     {},
     1.0,
     "<when> 1\n<keyp> 67\n<when> 1.02\n<datm> \"indx\" \"gear\" int 1\n",
     "<stop> 1.02\n"},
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
      "// A short flight.\n<plug> \"keyanim\"\n<step> 0.05\n<stop> 12.0\n";
  ASSERT_EQ(text.substr(0, setUp.size()), setUp);
  const size_t stop = text.find("<stop> ", setUp.size());
  ASSERT_NE(stop, std::string::npos);
  const size_t timed = text.find('\n', stop) + 1;
  EXPECT_EQ(text.substr(stop, timed - stop), c.stop);
  EXPECT_EQ(text.substr(timed), c.timed);
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           return row.param.name;
                         });

}  // namespace
