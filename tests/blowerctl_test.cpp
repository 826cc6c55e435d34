// The supercharger throttle limiter, driven through the host as the
// simulator would.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "support/harness.h"
#include "support/marks.h"

namespace testing_support {
namespace {

constexpr Tag kType = MakeTag("kx9s");
constexpr Tag kIndx = MakeTag("indx");
// The bus calls take the last tag of a message first: Hold(kIndx, kSupc) answers the query written
// "getd supc 0 indx". All are of type Tag, so a swapped pair still compiles.
constexpr Tag kSupc = MakeTag("supc");
constexpr Tag kThro = MakeTag("thro");
constexpr Tag kThr1 = MakeTag("Thr1");

const char* const kAskStage = "SendDataMessage(getd supc 0 indx)";
const char* const kAskThrottle = "SendDataMessage(getd Thr1 0 thro)";
const char* const kCommand = "SendDataMessage(setd Thr1 0 thro)";

class BlowerctlTest : public HostTest {
 protected:
  // The plug-in is loaded first, as the object is of its type.
  void SetUp() override {
    Load("blowerctl");
    object = AddObject();
  }

  HostObject* AddObject() {
    HostObject* created = host.CreateObject(tags::kSubsystem, kType);
    host.ResetObject(created);
    return created;
  }

  // One frame; a stage of nullopt leaves the query unanswered.
  std::vector<DataMessage> Frame(std::optional<int> stage,
                                 std::vector<HostObject*> objects = {}) {
    // A held answer outlives the frame, so a frame without a stage has to drop the one an earlier
    // frame left.
    if (stage) {
      host.Bus().Hold(kIndx, kSupc, standin::Datum::Int(*stage));
    } else {
      host.Bus().Drop(kIndx, kSupc);
    }
    // A default argument cannot name a non-static member, so an empty list stands for the
    // fixture's own object.
    if (objects.empty()) objects.push_back(object);
    // Cleared so that the messages returned and CallTexts cover this frame alone.
    host.Bus().ClearMessages();
    host.ClearCalls();
    for (HostObject* each : objects) host.TimeSlice(each, 0.05f);
    return SentMessages();
  }

  HostObject* object = nullptr;
};

struct LimiterCase {
  int stage;
  double lever;
  bool limits;
  double command;  // what the engine gets when it limits
};

// Levers of -0.5 and 2.0 show that the result is scaled by 0.9 and not clamped: -0.45 and 1.8. The
// last stage is the lowest int, written as a subtraction because 2147483648 does not fit an int.
const LimiterCase kLimiterCases[] = {
    {3, 0.8, false, 0.0},
    {0, 1.0, true, 0.9},
    {1, 0.0, true, 0.0},
    {2, -0.5, true, -0.45},
    {4, 2.0, true, 1.8},
    {-1, 0.5, true, 0.45},
    {-2147483647 - 1, 1.0, true, 0.9},
};

TEST_F(BlowerctlTest, StageThreeOnlyAsksAnyOtherStageScalesTheLever) {
  for (const LimiterCase& limiter : kLimiterCases) {
    SCOPED_TRACE("stage " + std::to_string(limiter.stage));
    host.Throttle().lever = limiter.lever;
    // A value no row commands, so finding it unchanged at stage 3 proves that nothing was written.
    host.Throttle().engine = -99.0;
    const size_t allocations = host.Memory().AllocationCount();
    const auto sent = Frame(limiter.stage);
    EXPECT_EQ(host.Memory().AllocationCount(), allocations);
    if (!limiter.limits) {
      EXPECT_EQ(CallTexts(), (std::vector<std::string>{kAskStage}));
      EXPECT_EQ(host.Throttle().engine, -99.0);
      continue;
    }
    EXPECT_EQ(CallTexts(),
              (std::vector<std::string>{kAskStage, kAskThrottle, kCommand}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(ReadRealValue(sent[2]), limiter.command);
    EXPECT_EQ(host.Throttle().engine, limiter.command);
    // The command reaches the engine value only; the lever stays as the pilot set it.
    EXPECT_EQ(host.Throttle().lever, limiter.lever);
  }
}

// Scaling its own output would give 0.72, 0.648 and 0.5832 over the three frames.
TEST_F(BlowerctlTest, EveryFrameScalesTheLeverNotItsOwnCommand) {
  host.Throttle().lever = 0.8;
  for (int frame = 0; frame < 3; ++frame) {
    const auto sent = Frame(1);
    ASSERT_EQ(sent.size(), 3u);
    // Written as a product because the comparison is exact: in doubles, 0.8 * 0.9 is not the
    // literal 0.72.
    EXPECT_EQ(ReadRealValue(sent[2]), 0.8 * 0.9) << frame;
  }
}

TEST_F(BlowerctlTest, UnansweredQueriesActOnThePreviousReplyOrZero) {
  host.Bus().SetHandler(kThro, [](DataMessage&) { return false; });
  // Nothing answered since the reset: stage 0 limits, throttle 0.0.
  auto sent = Frame(std::nullopt);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(ReadRealValue(sent[2]), 0.0);

  host.Bus().Hold(kThro, kThr1, standin::Datum::Real(0.7));
  // Leaves stage 1 and throttle 0.7 as the last replies. The throttle answer is then dropped by
  // hand, the stage by the next Frame.
  Frame(1);
  host.Bus().Drop(kThro, kThr1);
  sent = Frame(std::nullopt);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(ReadIntValue(sent[0]), 1);
  EXPECT_EQ(ReadRealValue(sent[1]), 0.7);
  EXPECT_EQ(ReadRealValue(sent[2]), 0.7 * 0.9);

  // An unanswered stage after a 3 keeps the limiter off.
  Frame(3);
  sent = Frame(std::nullopt);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BlowerctlTest, TwoObjectsRunTheCycleOnceEachOnTheSameRecords) {
  HostObject* second = AddObject();
  host.Throttle().lever = 1.0;
  // Messages 0 to 2 come from the first object, 3 to 5 from the second.
  auto sent = Frame(2, {object, second});
  ASSERT_EQ(sent.size(), 6u);
  // The second cycle's queries carry the first cycle's replies.
  DataMessage askStage = Message(tags::kGetData, kSupc, 0, kIndx);
  WriteIntValue(askStage, 2);
  EXPECT_EQ(Bytes(sent[3]), Bytes(askStage));
  // The lever's 1.0, not 0.9: the first cycle's command has not overwritten the reply kept in the
  // throttle query.
  EXPECT_EQ(ReadRealValue(sent[4]), 1.0);
  EXPECT_EQ(ReadRealValue(sent[2]), 0.9);
  EXPECT_EQ(ReadRealValue(sent[5]), 0.9);
  // At stage 3 each object sends its stage query and nothing more.
  sent = Frame(3, {object, second});
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace testing_support
