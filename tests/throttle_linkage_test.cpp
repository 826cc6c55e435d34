// The stand-in host's throttle linkage and the sample aircraft's engine
// controls and instruments.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "definition/aircraft_run.h"
#include "support/definition_faults.h"
#include "support/harness.h"
#include "support/marks.h"

namespace testing_support {
namespace {

constexpr Tag kThro = MakeTag("thro");
constexpr Tag kThr1 = MakeTag("Thr1");

class ThrottleLinkageTest : public HostTest {};

TEST_F(ThrottleLinkageTest, GetdAnswersTheLeverAndSetdSetsTheEngine) {
  // Lever and engine are separate values: reading the datum answers the lever, writing it changes
  // the engine and leaves the lever at 0.8.
  host.Throttle().lever = 0.8;
  DataMessage ask = Message(tags::kGetData, kThr1, 0, kThro);
  EXPECT_EQ(host.Bus().Deliver(ask, "test"), 1);
  EXPECT_EQ(ReadRealValue(ask), 0.8);

  DataMessage command = Message(tags::kSetData, kThr1, 0, kThro);
  WriteRealValue(command, 0.72);
  EXPECT_EQ(host.Bus().Deliver(command, "test"), 1);
  EXPECT_EQ(host.Throttle().engine, 0.72);
  EXPECT_EQ(host.Throttle().lever, 0.8);

  // The same datum sent as an integer is accepted too, and 1 arrives at the engine as 1.0.
  command.dataType = tags::kInt;
  WriteIntValue(command, 1);
  host.Bus().Deliver(command, "test");
  EXPECT_EQ(host.Throttle().engine, 1.0);

  // Other datums on "thro" are the bus store's.
  DataMessage other =
      Message(tags::kSetData, MakeTag("Thr2"), tags::kReal, kThro);
  WriteRealValue(other, 0.3);
  host.Bus().Deliver(other, "test");
  ASSERT_TRUE(host.Bus().Find(kThro, MakeTag("Thr2")));
  EXPECT_EQ(host.Bus().Find(kThro, MakeTag("Thr2"))->realValue, 0.3);
  // The sets of Thr1 above went to the linkage, so the bus store must hold no entry for it.
  EXPECT_FALSE(host.Bus().Find(kThro, kThr1));
}

TEST_F(ThrottleLinkageTest, EachFrameTheEngineFollowsTheLeverUnlessHeldBack) {
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  ASSERT_TRUE(run.LoadText("test.txt", R"(
    <plug> blowerctl
    <bgno> <objt> subs kx9s <endo>
    <datm> indx supc int 1
    <levr> 0.8
    <when> 0.5
    <datm> indx supc int 3
    <when> 1.0
    <levr> 0.5
    <when> 1.5
    <datm> indx supc int 2
  )",
                           ".", &error))
      << error;
  // The run goes past the last <when>. With supc 1 the engine gets nine tenths of the lever, 0.8
  // to 0.72. With supc 3 it gets the lever whole, 0.8 and then 0.5. With supc 2 it is held back
  // again, 0.5 to 0.45.
  run.Run({0.1, 2.0, false});
  run.Shutdown();
  EXPECT_EQ(host.Throttle().lever, 0.5);
  // Halving is exact in binary, so 0.5 * 0.9 is the very double written 0.45 and an exact
  // comparison holds.
  EXPECT_EQ(host.Throttle().engine, 0.45);
  const std::string text = log.str();
  for (const char* line :
       // Frames of 0.1 s: one decimal; 0.8 * 0.9 as computed.
       {"    0.1 s  (throttle)     lever 0.8, engine gets 0.72\n",
        "    0.5 s  (throttle)     lever 0.8, engine gets 0.8\n",
        "    1.0 s  (event)        throttle lever 0.5\n",
        "    1.0 s  (throttle)     lever 0.5, engine gets 0.5\n",
        "    1.5 s  (throttle)     lever 0.5, engine gets 0.45\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

TEST_F(ThrottleLinkageTest, LeverDirectiveNeedsAPosition) {
  // The directive is followed by another tag instead of a number, which must be reported as a
  // fault of <levr> itself.
  ExpectDefinitionFault("<levr> <stop> 1", "<levr> takes the lever's position");
}

}  // namespace
}  // namespace testing_support
