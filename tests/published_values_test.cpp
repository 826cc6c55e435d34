// The run's log of published values: for each datum a frame's "setd"s set,
// its value at the frame's end when that reads otherwise than the value the
// log last showed, at the place of the datum's first "setd" in the frame and
// under that message's sender. The frames' messages are delivered on the
// bus by hand, from a plug-in's library time slice, as several plug-ins'
// would be.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "abi/callbacks.h"
#include "abi/records.h"
#include "abi/tags.h"
#include "definition/aircraft_run.h"
#include "standin/data_bus.h"
#include "support/harness.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

using standin::Datum;

// One thing done in a frame: a "setd" from a sender in the time slices, or
// before them (as an input's or a key's), or the host holding a value (a
// <datm> between frames does that).
struct Step {
  enum Kind { kSet, kSetEarly, kHold } kind;
  const char* sender;
  Tag receiver;
  Tag dataTag;
  double value;
};
Step Set(const char* sender, const char (&receiver)[5],
         const char (&dataTag)[5], double value) {
  return {Step::kSet, sender, MakeTag(receiver), MakeTag(dataTag), value};
}
Step SetEarly(const char* sender, const char (&receiver)[5],
              const char (&dataTag)[5], double value) {
  return {Step::kSetEarly, sender, MakeTag(receiver), MakeTag(dataTag), value};
}
Step Hold(const char (&receiver)[5], const char (&dataTag)[5], double value) {
  return {Step::kHold, "", MakeTag(receiver), MakeTag(dataTag), value};
}

struct PublishedCase {
  const char* name;
  std::vector<std::vector<Step>> frames;
  // The log's "setd" lines: "frame sender receiver/datum = value".
  std::vector<std::string> lines;
};

const PublishedCase kPublishedCases[] = {
    {"SetAgainUnchangedShowsNothing",
     {{Set("alpha", "rcvr", "dat1", 1)}, {Set("alpha", "rcvr", "dat1", 1)}},
     {"1 alpha rcvr/dat1 = 1"}},
    {"TwoSettersShowTheEndOfTheFrameUnderTheFirst",
     {{Set("alpha", "rcvr", "dat1", 1)},
      {Set("alpha", "rcvr", "dat1", 1), Set("gamma", "rcvr", "dat2", 5),
       Set("beta", "rcvr", "dat1", 2)}},
     {"1 alpha rcvr/dat1 = 1", "2 alpha rcvr/dat1 = 2",
      "2 gamma rcvr/dat2 = 5"}},
    {"SetAndSetBackShowsNothing",
     {{Set("alpha", "rcvr", "dat1", 1)},
      {Set("alpha", "rcvr", "dat1", 7), Set("beta", "rcvr", "dat1", 1)}},
     {"1 alpha rcvr/dat1 = 1"}},
    {"AValueHeldMeanwhileShowsAtTheNextSet",
     {{Set("alpha", "rcvr", "dat1", 1)},
      {Hold("rcvr", "dat1", 3)},
      {Set("alpha", "rcvr", "dat1", 3)},
      {Set("alpha", "rcvr", "dat1", 3)}},
     {"1 alpha rcvr/dat1 = 1", "3 alpha rcvr/dat1 = 3"}},
    {"AnotherNanReadsTheSame",
     {{Set("alpha", "rcvr", "dat1", std::nan("1"))},
      {Set("alpha", "rcvr", "dat1", std::nan("2"))}},
     {"1 alpha rcvr/dat1 = nan"}},
    {"ASetBeforeTheSlicesIsNotTheFrames",
     {{Set("alpha", "rcvr", "dat1", 1)},
      {SetEarly("early", "rcvr", "dat1", 2), Set("alpha", "rcvr", "dat1", 2)},
      {SetEarly("early", "rcvr", "dat1", 3)},
      {Set("alpha", "rcvr", "dat1", 3)}},
     {"1 alpha rcvr/dat1 = 1", "2 alpha rcvr/dat1 = 2",
      "4 alpha rcvr/dat1 = 3"}},
    {"AHandlersOwnMessageComesAfterTheOneItHandles",
     {{Set("alpha", "fwrd", "dat1", 4), Set("alpha", "fwrd", "dat1", 4)},
      {Set("alpha", "fwrd", "dat1", 6)}},
     {"1 alpha fwrd/dat1 = 4", "1 inner rcvr/dat9 = 8",
      "2 alpha fwrd/dat1 = 6"}},
};

// What the library time slice put in the plug-in's place does.
std::function<void()>* sliceSteps = nullptr;
void StepsAsTimeSlice(float /*seconds*/) { (*sliceSteps)(); }

// The row's frames run on a fresh host, the bus recording its messages or
// not (they then take other ways through it): the log's "setd" lines.
void LogOfFrames(const PublishedCase& row, bool recordMessages,
                 std::vector<std::string>* lines, std::string* log) {
  standin::StandInHost host(ModuleFolder());
  standin::DataBus& bus = host.Bus();
  bus.SetRecordingMessages(recordMessages);
  std::ostringstream timeline;
  standin::AircraftRun run(host, timeline);
  std::string error;
  ASSERT_TRUE(run.LoadText("test.txt", "<airc> \"Test\"\n<plug> loadfactor\n",
                           ".", &error))
      << error;
  ASSERT_EQ(host.Plugins().size(), 1u);
  host.Plugins().front()->callbacks[kDllTimeSlice] =
      reinterpret_cast<FunctionWord>(&StepsAsTimeSlice);
  // A model behind "fwrd": it takes each "setd", holds the value itself and
  // sends one message of its own from inside the one it handles.
  bus.SetHandler(MakeTag("fwrd"), [&bus](DataMessage& message) {
    if (message.id != tags::kSetData) return false;
    bus.Hold(message.receiver, message.dataTag,
             Datum::Real(ReadRealValue(message)));
    DataMessage own{};
    own.id = tags::kSetData;
    own.dataTag = MakeTag("dat9");
    own.dataType = tags::kReal;
    own.receiver = MakeTag("rcvr");
    WriteRealValue(own, 8);
    bus.Deliver(own, "inner");
    return true;
  });
  const auto& frames = row.frames;
  size_t frame = 0;
  const auto take = [&](bool early) {
    if (frame >= frames.size()) return;
    for (const Step& step : frames[frame]) {
      if ((step.kind == Step::kSetEarly) != early) continue;
      if (step.kind == Step::kHold) {
        bus.Hold(step.receiver, step.dataTag, Datum::Real(step.value));
        continue;
      }
      DataMessage message{};
      message.id = tags::kSetData;
      message.dataTag = step.dataTag;
      message.dataType = tags::kReal;
      message.receiver = step.receiver;
      WriteRealValue(message, step.value);
      bus.Deliver(message, step.sender);
    }
  };
  run.BeforeTimeSlices([&] { take(true); });
  std::function<void()> steps = [&] {
    take(false);
    ++frame;
  };
  sliceSteps = &steps;
  run.Run({1.0, static_cast<double>(frames.size()), false});
  run.Shutdown();
  sliceSteps = nullptr;
  EXPECT_TRUE(host.Errors().empty()) << host.Errors().front();

  *log = timeline.str();
  std::istringstream text(*log);
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string time, seconds, sender, setd, datum, equals, value;
    words >> time >> seconds >> sender >> setd >> datum >> equals >> value;
    if (setd != "setd") continue;
    lines->push_back(time + " " + sender + " " + datum + " = " + value);
  }
}

class PublishedValuesTest : public ::testing::TestWithParam<PublishedCase> {};

TEST_P(PublishedValuesTest, TheLogShowsEachDatumOnceAFrameAsItEnds) {
  for (bool recordMessages : {true, false}) {
    SCOPED_TRACE(recordMessages ? "messages recorded"
                                : "messages not recorded");
    std::vector<std::string> lines;
    std::string log;
    LogOfFrames(GetParam(), recordMessages, &lines, &log);
    EXPECT_EQ(lines, GetParam().lines) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, PublishedValuesTest,
                         ::testing::ValuesIn(kPublishedCases), ByName());

}  // namespace
}  // namespace testing_support
