// The C runtime calls the host answers for the plug-ins: the calendar clock
// and the Windows C runtime's generator.
#include "standin/plugin_runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {
namespace {

// The first values the Windows C runtime's rand() gives without srand, and
// again after srand(1).
TEST(CrtRandomTest, DrawsTheWindowsRuntimesUnseededSequence) {
  const std::vector<int> unseeded = {41,    18467, 6334,  26500, 19169,
                                     15724, 11478, 29358, 26962, 24464};
  standin::CrtRandom random;
  std::vector<int> drawn;
  for (size_t i = 0; i < unseeded.size(); ++i) drawn.push_back(random.Next());
  EXPECT_EQ(drawn, unseeded);

  random.Seed(1);
  drawn.clear();
  for (size_t i = 0; i < unseeded.size(); ++i) drawn.push_back(random.Next());
  EXPECT_EQ(drawn, unseeded);
}

TEST(CalendarClockTest, FollowsWholeSecondsOfSimulatedTimeFromItsStart) {
  standin::CalendarClock clock;
  EXPECT_FALSE(clock.IsReal());
  EXPECT_EQ(clock.Now(0.0), standin::CalendarClock::kDefaultStart);
  clock.FollowSimulatedTime(1700000000);
  EXPECT_EQ(clock.Now(0.95), 1700000000);
  EXPECT_EQ(clock.Now(1.0), 1700000001);
  EXPECT_EQ(clock.Now(6.05), 1700000006);
  clock.UseRealClock();
  EXPECT_TRUE(clock.IsReal());
  EXPECT_GT(clock.Now(0.0), 1700000000);  // the wall clock, after 2023
}

}  // namespace
}  // namespace testing_support
