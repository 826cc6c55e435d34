// Hydraulic pressure, driven through the host as the simulator would.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "abi/service_table.h"
#include "support/fake_clock.h"
#include "support/harness.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

constexpr Tag kIndx = MakeTag("indx");
constexpr Tag kGear = MakeTag("gear");
constexpr Tag kFlap = MakeTag("flap");
constexpr Tag kSuct = MakeTag("suct");
constexpr Tag kHyso = MakeTag("hyso");

// Shared setup for the pressure tests: one loaded plugin on a fake clock and one object watching
// "gear". Tests drive it through Frame, or call the host directly when they need a frame that
// Frame can't produce.
class FluidpowerTest : public HostTest {
 protected:
  void SetUp() override {
    plugin = &Load("fluidpower");
    // The plugin gets its fake clock before any object exists, and the fixed start time means
    // elapsed seconds come only from AdvanceFakeTime.
    ASSERT_TRUE(UseFakeClock(*plugin));
    SetFakeTime(1700000000);
    object = AddObject("gear");
  }

  HostObject* AddObject(const std::string& watched) {
    HostObject* created = host.CreateObject(tags::kSubsystem, kHyso);
    // The definition's id is replaced by "getd".
    host.ReadObjectTags(
        created, "<mes1> \"xxxx\" \"" + watched + "\" \"int \" \"indx\"");
    host.ResetObject(created);
    return created;
  }

  // One frame of one object with the watched datum w and suction s; returns
  // the pressure it published.
  int Frame(int w, double s, HostObject* which = nullptr, Tag watched = kGear) {
    host.Bus().Hold(kIndx, watched, standin::Datum::Int(w));
    host.Bus().Hold(tags::kIndicators, kSuct, standin::Datum::Real(s));
    // Clearing here leaves only this frame's messages on the bus; reports from earlier frames
    // would otherwise break the count of one below.
    host.Bus().ClearMessages();
    host.TimeSlice(which ? which : object, 0.05f);
    const auto sent = SentMessages(tags::kSetData);
    EXPECT_EQ(sent.size(), 1u);
    // The -1 stands for a frame that reported nothing. The check above has to be an EXPECT, since
    // gtest's ASSERT macros can't be used in a function that returns a value.
    return sent.empty() ? -1 : ReadIntValue(sent.back());
  }

  standin::LoadedPlugin* plugin = nullptr;
  HostObject* object = nullptr;
};

// One frame of a scenario. Advances add up across steps: 1 and then 6 put the second frame 7
// seconds after the start.
struct Step {
  int advanceSeconds;  // wall clock moved before the frame
  int w;
  double s;
  int published;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows expect an accepted value of 0 and a pressure of 800 at the start. Above suction 2.0 a
// steady datum gives 1050 and a differing one 850. From 0.75 to 2.0 the pressure holds, though a
// change still starts the timer. Below 0.75 a change gives 0 and is accepted at once. Rows that
// accept a change end with a frame at suction 3.0, where 1050 proves the acceptance.
const Scenario kScenarios[] = {
    {"InitialPressureAtModerateSuction", {{0, 0, 1.0, 800}}},
    {"SteadyHighSuction", {{0, 0, 3.0, 1050}}},
    {"ChangeSettlesOnlyAfterMoreThanFiveSeconds",
     {{0, 0, 3.0, 1050},
      {0, 1, 3.0, 850},
      {5, 1, 3.0, 850},  // a difference of exactly 5 does not settle
      {1, 1, 3.0, 850},  // 6 seconds: still 850, and accepted
      {0, 1, 3.0, 1050}}},
    {"ChangeAtLowSuctionDrainsAndIsAccepted",
     {{0, 1, 0.5, 0}, {0, 1, 0.5, 0}, {0, 1, 3.0, 1050}}},
    {"LowSuctionWithSteadyDatumKeepsThePressure",
     {{0, 0, 3.0, 1050}, {0, 0, 0.5, 1050}}},
    {"ChangeAtLowThresholdStartsTheTimerOnly",
     {{0, 1, 0.75, 800}, {6, 1, 3.0, 850}, {0, 1, 3.0, 1050}}},
    {"ChangeAtHighThresholdStartsTheTimerOnly",
     {{0, 1, 2.0, 800}, {5, 1, 3.0, 850}, {1, 1, 3.0, 850}, {0, 1, 3.0, 1050}}},
    {"ChangeThatReturnsStaysPendingWithItsOldTime",
     {{0, 0, 3.0, 1050},
      {0, 1, 3.0, 850},
      {1, 0, 3.0, 1050},
      {6, 2, 3.0, 850},  // accepted at once: 7 s since the first sight
      {0, 2, 3.0, 1050}}},
    {"PendingChangeDrainsWhenSuctionFalls",
     {{0, 1, 3.0, 850}, {0, 1, 1.0, 850}, {0, 1, 0.5, 0}, {0, 1, 3.0, 1050}}},
    {"PendingSteadyAtModerateSuctionKeepsThePressure",
     {{0, 1, 3.0, 850}, {0, 0, 1.0, 850}}},
    {"SuctionThatIsNotANumberDrainsOnAChange",
     {{0, 0, 3.0, 1050}, {0, 1, kNaN, 0}, {0, 1, 3.0, 1050}}},
};

class FluidpowerScenario : public FluidpowerTest,
                           public ::testing::WithParamInterface<Scenario> {};

TEST_P(FluidpowerScenario, PublishesTheExpectedPressures) {
  int index = 0;
  // All steps run on the same object, so the pressure, the accepted value and any pending change
  // carry over from one step to the next.
  for (const Step& step : GetParam().steps) {
    AdvanceFakeTime(step.advanceSeconds);
    EXPECT_EQ(Frame(step.w, step.s), step.published) << "step " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FluidpowerScenario,
                         ::testing::ValuesIn(kScenarios), ByName());

TEST_F(FluidpowerTest, FrameSendsThreeExactMessagesInOrderAndAllocatesNothing) {
  // Counted after SetUp has created the object, so only allocations made during the frame can
  // change it.
  const size_t allocations = host.Memory().AllocationCount();
  host.ClearCalls();
  Frame(7, 3.0);
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kSendDataMessage, slots::kSendDataMessage,
                              slots::kSendDataMessage}));

  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  // Expected messages start zeroed and are compared as bytes, so a field not set here must be zero
  // in the sent message too.
  DataMessage watched{};
  watched.id = tags::kGetData;
  watched.dataTag = kGear;
  watched.dataType = tags::kInt;
  watched.receiver = kIndx;
  EXPECT_EQ(Bytes(sent[0]), Bytes(watched));

  DataMessage suction{};
  suction.id = tags::kGetData;
  suction.dataTag = kSuct;
  suction.receiver = tags::kIndicators;
  EXPECT_EQ(Bytes(sent[1]), Bytes(suction));  // value field zero after reset

  DataMessage report{};
  report.id = tags::kSetData;
  report.dataTag = kHyso;
  report.dataType = tags::kInt;
  report.receiver = tags::kIndicators;
  // The datum 7 differs from the accepted 0 at suction 3.0, hence 850 and not 1050.
  WriteIntValue(report, 850);
  EXPECT_EQ(Bytes(sent[2]), Bytes(report));
}

TEST_F(FluidpowerTest, UnansweredQueriesActOnThePreviousReply) {
  EXPECT_EQ(Frame(0, 3.0), 1050);
  // The frame below calls TimeSlice directly because Frame would put both values back on the bus.
  host.Bus().Drop(kIndx, kGear);
  host.Bus().Drop(tags::kIndicators, kSuct);
  host.Bus().ClearMessages();
  host.TimeSlice(object, 0.05f);
  // Suction 3.0 is still in the query's value field: steady, 1050.
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(ReadRealValue(sent[1]), 3.0);
  EXPECT_EQ(ReadIntValue(sent[2]), 1050);
}

TEST_F(FluidpowerTest, ReadTagTakesOnlyMes1) {
  HostObject* created = host.CreateObject(tags::kSubsystem, kHyso);
  auto readTag = plugin->Callback<ReadTagFn>(kReadTag);
  int result = -1;
  // Calls the callback directly to see its return value: 0 for a tag it doesn't take. The parse
  // below covers the same refusal through the host, where <mes1> must still be read after the
  // declined <zzzz>.
  host.CallInto(*plugin,
                [&] { result = readTag(created, nullptr, MakeTag("pxCG")); });
  EXPECT_EQ(result, 0);
  host.ReadObjectTags(created,
                      "<zzzz> 1 2 <mes1> \"setd\" \"flap\" \"real\" \"indx\"");
  // The watched query sits at the very start of the instance, so this cast depends on the plugin's
  // instance layout.
  const auto* message = static_cast<DataMessage*>(created->instance);
  EXPECT_EQ(message->id, tags::kGetData);
  // Starting from "setd" shows that the id is overwritten, while the datum tag, type and receiver
  // are kept as read.
  EXPECT_EQ(message->dataTag, kFlap);
  EXPECT_EQ(message->dataType, tags::kReal);
  EXPECT_EQ(message->receiver, kIndx);
  ASSERT_EQ(host.Warnings().size(), 1u);
  EXPECT_NE(host.Warnings()[0].find("declined <zzzz>"), std::string::npos);
}

TEST_F(FluidpowerTest, ObjectWithoutMes1StillPublishes) {
  HostObject* bare = host.CreateObject(tags::kSubsystem, kHyso);
  // No tags are read for this object, so it has no watched query to send. The 1050 below shows
  // that it counts as steady.
  host.ResetObject(bare);
  host.Bus().Hold(tags::kIndicators, kSuct, standin::Datum::Real(3.0));
  host.Bus().ClearMessages();
  host.TimeSlice(bare, 0.05f);
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);  // the suction query and the report
  EXPECT_EQ(ReadIntValue(sent[1]), 1050);
}

TEST_F(FluidpowerTest, ObjectWithoutInstanceDoesNothing) {
  // Makes the instance allocation fail, which the assertion on the null instance confirms before
  // the other callbacks run.
  host.Memory().FailAllocation(1);
  HostObject* empty = host.CreateObject(tags::kSubsystem, kHyso);
  ASSERT_EQ(empty->instance, nullptr);
  host.ReadObjectTags(empty, "<mes1> \"getd\" \"gear\" \"int \" \"indx\"");
  host.ResetObject(empty);
  // Cleared after the reset, so the final check covers only the time slice and the destroy.
  host.ClearCalls();
  host.TimeSlice(empty, 0.05f);
  host.DestroyObject(empty);
  EXPECT_TRUE(host.Calls().empty());
}

// The accepted value belongs to the plugin and not to the object. Once flaps settles on 5, gear's
// unchanged 0 counts as a change and drops to 850.
TEST_F(FluidpowerTest, TwoObjectsShareTheAcceptedValue) {
  HostObject* flaps = AddObject("flap");
  EXPECT_EQ(Frame(0, 3.0, object, kGear), 1050);
  EXPECT_EQ(Frame(5, 3.0, flaps, kFlap), 850);  // pending, seen now
  AdvanceFakeTime(6);
  EXPECT_EQ(Frame(0, 3.0, object, kGear), 1050);  // 0 is still accepted
  EXPECT_EQ(Frame(5, 3.0, flaps, kFlap), 850);    // settles: 5 accepted
  EXPECT_EQ(Frame(0, 3.0, object, kGear), 850);   // now gear differs
  EXPECT_EQ(Frame(5, 3.0, flaps, kFlap), 1050);
}

}  // namespace
}  // namespace testing_support
