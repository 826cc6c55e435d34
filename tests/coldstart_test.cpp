// The primer, driven through the host as the simulator would.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "support/harness.h"
#include "support/marks.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

constexpr Tag kType = MakeTag("kx9r");
constexpr Tag kIndx = MakeTag("indx");
constexpr Tag kPrim = MakeTag("prim");

// No frame can mean this by accident: a real reply is a 32-bit datum, and the scenarios use even
// the extreme 32-bit values, so the marker has to lie outside that range.
constexpr int64_t kUnanswered = std::numeric_limits<int64_t>::max();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// SetUp loads the plug-in and makes one reset object, so each test starts from a fresh total.
// Tests then drive it through Frame, which sets up the host, runs the time slices and returns what
// was sent, and Reports sorts those messages into queries and reports.
class ColdstartTest : public HostTest {
 protected:
  void SetUp() override {
    Load("coldstart");
    object = AddObject();
  }

  HostObject* AddObject() {
    HostObject* created = host.CreateObject(tags::kSubsystem, kType);
    host.ResetObject(created);
    return created;
  }

  // One frame of the given objects in an engine state, with the primer
  // datum held by "indx" (or by nobody).
  std::vector<DataMessage> Frame(int engineState, int64_t reply,
                                 std::vector<HostObject*> objects = {}) {
    // Index 1 is the engine the plug-in asks about, as the logged GetEngineState(ref(2,1,0), 1)
    // shows.
    host.Aircraft().engineStates[1] = engineState;
    if (reply == kUnanswered) {
      // Without the drop, a datum held by an earlier frame would still answer the query.
      host.Bus().Drop(kIndx, kPrim);
    } else {
      host.Bus().Hold(kIndx, kPrim,
                      standin::Datum::Int(static_cast<int32_t>(reply)));
    }
    // A default argument cannot name a non-static member, so an empty list stands for the
    // fixture's own object.
    if (objects.empty()) objects.push_back(object);
    // Cleared after the setup and before the slices, so that the returned messages, and the call
    // log a test reads afterwards, belong to this frame alone.
    host.Bus().ClearMessages();
    host.ClearCalls();
    for (HostObject* each : objects) host.TimeSlice(each, 0.05f);
    return SentMessages();
  }

  // The reports among the messages, and the number of queries.
  static std::vector<int32_t> Reports(const std::vector<DataMessage>& sent,
                                      int* queries) {
    std::vector<int32_t> reports;
    *queries = 0;
    for (const DataMessage& message : sent) {
      if (message.id == tags::kGetData) {
        ++*queries;
      } else {
        // Whatever is not a query counts as a report, whatever its tag; FrameCallsAndExactMessages
        // checks the exact bytes.
        reports.push_back(ReadIntValue(message));
      }
    }
    return reports;
  }

  HostObject* object = nullptr;
};

struct Step {
  int engineState;
  int64_t reply;  // the primer datum, or kUnanswered
  std::vector<int32_t> reports;
};

// The steps run in order on one object, so the total and the primed flag carry over from each step
// to the next.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// States 1 and 4 add the reply to the total and report 1 while it is above 50. State 2 does
// nothing unless a report stands; then it sends 0 once and clears the total. Other states change
// nothing. In the unanswered case the total goes 0, 20, 40, 60, as the last reply is added again,
// and only 60 reports. At the lower limit, adding -1 leaves the minimum, the maximum then brings
// it to -1, and 52 makes 51, which reports.
const Scenario kScenarios[] = {
    {"FiftySendsNothing", {{1, 50, {}}, {3, 0, {}}}},
    {"FiftyOneReportsPrimed", {{1, 51, {1}}}},
    {"StatesOneAndFourBothAdd", {{1, 25, {}}, {4, 25, {}}, {4, 1, {1}}}},
    {"ReportsEveryFrameAboveFifty", {{1, 51, {1}}, {4, 0, {1}}, {1, 0, {1}}}},
    {"RunningBeforePrimedKeepsTheTotal",
     {{1, 30, {}}, {2, 99, {}}, {2, 99, {}}, {1, 21, {1}}}},
    {"RunningAfterPrimedWithdrawsOnceAndStartsAgain",
     {{1, 51, {1}}, {2, 99, {0}}, {2, 99, {}}, {1, 50, {}}, {1, 1, {1}}}},
    {"OtherStatesKeepFlagAndTotal",
     {{4, 60, {1}}, {0, 99, {}}, {3, 99, {}}, {-1, 99, {}}, {1, 0, {1}}}},
    {"NegativeReplyLowersTheTotalButTheFlagStays",
     {{1, 60, {1}}, {1, -20, {}}, {2, 99, {0}}, {1, 50, {}}}},
    {"UnansweredQueriesAddTheLastReplyAgain",
     {{1, kUnanswered, {}},
      {1, 20, {}},
      {1, kUnanswered, {}},
      {1, kUnanswered, {1}}}},
    // A wrapped total would turn negative here and withdraw the report.
    {"TotalStopsAtTheUpperLimit",
     {{1, kIntMax, {1}},
      {1, kIntMax, {1}},
      {1, 1, {1}},
      {1, -kIntMax, {}},
      {2, 99, {0}},
      {1, 50, {}}}},
    // A wrapped total would turn positive here and report the engine primed.
    {"TotalStopsAtTheLowerLimit",
     {{1, kIntMin, {}}, {1, -1, {}}, {1, kIntMax, {}}, {1, 52, {1}}}},
};

class ColdstartScenario : public ColdstartTest,
                          public ::testing::WithParamInterface<Scenario> {};

TEST_P(ColdstartScenario, QueriesInStatesOneAndFourAndReportsAsExpected) {
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    int queries = 0;
    const auto reports = Reports(Frame(step.engineState, step.reply), &queries);
    // The comparison yields 1 or 0, so this demands exactly one query in states 1 and 4 and none
    // in any other.
    EXPECT_EQ(queries, step.engineState == 1 || step.engineState == 4);
    EXPECT_EQ(reports, step.reports);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ColdstartScenario,
                         ::testing::ValuesIn(kScenarios), ByName());

TEST_F(ColdstartTest, FrameCallsAndExactMessages) {
  // Taken after SetUp has made the object, so the later comparison shows that the frames in states
  // 0 and 1 allocate nothing from the host.
  const size_t allocations = host.Memory().AllocationCount();
  auto sent = Frame(0, 60);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kGetUserVehicle, slots::kGetEngineState}));
  ASSERT_EQ(host.Calls().size(), 2u);
  EXPECT_EQ(host.Calls()[1].text, "GetEngineState(ref(2,1,0), 1)");

  // A single reply of 60 passes 50 at once, so the query and the report it causes fall in the same
  // frame, in that order.
  sent = Frame(1, 60);
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
  std::vector<std::string> texts;
  for (const auto& call : host.Calls()) texts.push_back(call.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "GetUserVehicle", "GetEngineState(ref(2,1,0), 1)",
                       "SendDataMessage(getd prim 0 0)",
                       "SendDataMessage(setd kx9r int  indn)"}));
  ASSERT_EQ(sent.size(), 2u);
  // The query names no receiver and no data type; its value field is still
  // zero from the reset when it goes out.
  EXPECT_EQ(Bytes(sent[0]), Bytes(Message(tags::kGetData, kPrim, 0, 0)));
  DataMessage primed =
      Message(tags::kSetData, kType, tags::kInt, tags::kIndicators);
  WriteIntValue(primed, 1);
  EXPECT_EQ(Bytes(sent[1]), Bytes(primed));

  // Running after primed sends no query, only the earlier report again with its value set to 0.
  sent = Frame(2, 60);
  DataMessage withdrawn = primed;
  WriteIntValue(withdrawn, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0]), Bytes(withdrawn));
}

// The total and the flag are shared by the objects. With totals of their own, each would reach
// only 26 after the second frame and nothing would be reported; with flags of their own, both
// would withdraw.
TEST_F(ColdstartTest, TwoObjectsAddTwoRepliesPerFrame) {
  HostObject* second = AddObject();
  int queries = 0;
  auto reports = Reports(Frame(1, 20, {object, second}), &queries);
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(reports.empty());  // 40
  reports = Reports(Frame(1, 6, {object, second}), &queries);
  EXPECT_EQ(reports, (std::vector<int32_t>{1}));  // 46, then 52
  reports = Reports(Frame(2, 6, {object, second}), &queries);
  EXPECT_EQ(reports, (std::vector<int32_t>{0}));  // withdrawn once
}

}  // namespace
}  // namespace testing_support
