// The COM tuning gauge's clicks, from the load state of the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/radio.h"
#include "support/gauges.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

constexpr Tag kGcom = MakeTag("gcom");
constexpr int kWidth = 240;

class VoicedialTest : public GaugeTest {
 protected:
  void SetUp() override {
    Load("voicedial");
    gauge = host.CreateObject(tags::kGauge, kGcom);
    ASSERT_NE(gauge, nullptr);
  }

  // Hides the base class's Click, hence the qualified call. The place of the click stays the same,
  // so the kind is all that varies between clicks; the result is the frequency sent.
  float Click(int kind) {
    return GaugeTest::Click(gauge, kWidth, 17, kind, radio::kCom);
  }

  HostObject* gauge = nullptr;
};

std::vector<int> Repeat(int kind, int times) {
  return std::vector<int>(static_cast<size_t>(times), kind);
}

// Takes the first list by value and appends to that copy, so the caller's list stays as it was.
std::vector<int> Then(std::vector<int> first, const std::vector<int>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct ClickCase {
  const char* name;
  std::vector<int> kinds;  // from the load state, in order
  float sentLast;          // exactly the float the last click sends
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

// Kind 1 steps through the 19 values 118 to 136, and kind 2 through 40 fractions of 0.025. So 18
// clicks of kind 1 reach 136 and the 19th returns to 118, while 39 of kind 2 reach .975 and the
// 40th returns to .000. Neither counter touches the other, and any other kind sends the frequency
// as it stands.
const ClickCase kClickCases[] = {
    {"FirstMegahertzClickSteps", {1}, 119.000f},
    {"FirstFractionClickSteps", {2}, 118.025f},
    {"OtherKindsChangeNothingButSend", {0}, 118.000f},
    {"KindThreeChangesNothing", {3}, 118.000f},
    {"NegativeKindChangesNothing", {-1}, 118.000f},
    {"OtherKindsKeepTheCounters", {1, 2, 5, 0, 4}, 119.025f},
    {"MegahertzReaches136", Repeat(1, 18), 136.000f},
    {"MegahertzWrapsTo118", Repeat(1, 19), 118.000f},
    {"FractionReaches975", Repeat(2, 39), 118.975f},
    {"FractionWrapsTo0", Repeat(2, 40), 118.000f},
    {"FractionWrapDoesNotCarry", Then(Repeat(1, 18), Repeat(2, 40)), 136.000f},
    {"MegahertzWrapKeepsTheFraction", Then(Repeat(2, 39), Repeat(1, 19)),
     118.975f},
    {"FortyFractionClicksComeBack", Then({2, 2, 2}, Repeat(2, 40)), 118.075f},
    {"NineteenMegahertzClicksComeBack", Then({1, 1}, Repeat(1, 19)), 120.000f},
};

class VoicedialClicks : public VoicedialTest,
                        public ::testing::WithParamInterface<ClickCase> {};

TEST_P(VoicedialClicks, SendTheCountersAfterEveryClick) {
  float sent = 0;
  for (int kind : GetParam().kinds) sent = Click(kind);
  EXPECT_EQ(sent, GetParam().sentLast);
}

INSTANTIATE_TEST_SUITE_P(Table, VoicedialClicks,
                         ::testing::ValuesIn(kClickCases), ByName());

TEST_F(VoicedialTest, TopChannelWrapsToItsWholeMegahertz) {
  // 118 + 18 is 136 and 39 * 25 is 975. The click of kind 0 then reads this without changing it,
  // and one more fraction click gives 136.000, not 137.
  for (int kind : Then(Repeat(1, 18), Repeat(2, 39))) Click(kind);
  EXPECT_EQ(Click(0), 136.975f);
  EXPECT_EQ(Click(2), 136.000f);
}

// Every one of the 760 channels goes out as the float nearest its decimal
// frequency: the counters do not drift however long the pilot clicks.
TEST_F(VoicedialTest, EveryChannelIsSentAsTheNearestFloat) {
  int mismatches = 0;
  for (unsigned megahertz = 118; megahertz <= 136; ++megahertz) {
    // Starts at 1 because the click comes before the comparison: step 1 expects .025, and step 40
    // expects .000 again. Each round therefore ends on a whole megahertz, ready for the click of
    // kind 1 that moves to the next.
    for (unsigned step = 1; step <= 40; ++step) {
      char text[16];
      std::snprintf(text, sizeof text, "%u.%03u", megahertz, step % 40 * 25);
      const float sent = Click(2);
      // strtof on the decimal text gives the reference value, so the comparison is exact, with no
      // tolerance.
      if (sent != std::strtof(text, nullptr)) {
        ++mismatches;
        ADD_FAILURE() << text << " sent as " << sent;
      }
    }
    Click(1);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace testing_support
