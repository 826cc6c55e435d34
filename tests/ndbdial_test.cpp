// The ADF tuning gauge's clicks: the column under the pointer, the digit
// steps with their wraps and the band guards.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/radio.h"
#include "support/gauges.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

constexpr Tag kGadf = MakeTag("gadf");
constexpr int kUp = 1;
constexpr int kDown = 2;

// The sample artwork is 240 pixels wide: columns of 60.
constexpr int kWidth = 240;
constexpr int kColumnX[4] = {30, 90, 150, 210};

class NdbdialTest : public GaugeTest {
 protected:
  void SetUp() override {
    Load("ndbdial");
    gauge = host.CreateObject(tags::kGauge, kGadf);
    ASSERT_NE(gauge, nullptr);
  }

  int Click(int width, int x, int kind) {
    return static_cast<int>(
        GaugeTest::Click(gauge, width, x, kind, radio::kAdf));
  }

  int ClickColumn(int column, int kind) {
    return Click(kWidth, kColumnX[column], kind);
  }

  // From the load state (0000) to the frequency given, digit by digit.
  void TuneFromLoad(int frequency) {
    const int digits[4] = {frequency / 1000, frequency / 100 % 10,
                           frequency / 10 % 10, frequency % 10};
    int sent = 0;
    if (digits[0] == 1) sent = ClickColumn(0, kDown);
    for (int column = 1; column < 4; ++column) {
      for (int i = 0; i < digits[column]; ++i) sent = ClickColumn(column, kUp);
    }
    ASSERT_EQ(sent, frequency) << "could not tune to the starting frequency";
  }

  HostObject* gauge = nullptr;
};

struct StepCase {
  int from;    // reached from the load state
  int column;  // 0 thousands, 1 hundreds, 2 tens, 3 units
  int kind;
  int sent;
};

void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.from << ", column " << c.column << ", kind " << c.kind;
}

std::string CaseName(const StepCase& c) {
  static const char* const kColumns[] = {"Thousands", "Hundreds", "Tens",
                                         "Units"};
  const std::string kind = c.kind == kDown ? "Down"
                           : c.kind == kUp ? "Up"
                           : c.kind < 0
                               ? "UpKindMinus" + std::to_string(-c.kind)
                               : "UpKind" + std::to_string(c.kind);
  return "From" + std::to_string(c.from) + kColumns[c.column] + kind;
}

const StepCase kStepCases[] = {
    // Below the band, from the load state.
    {0, 0, kUp, 0},
    {0, 0, kDown, 1000},
    {0, 1, kUp, 100},
    {100, 1, kUp, 200},
    {100, 1, kDown, 0},  // 1 becomes 0 without a wrap
    // Hundreds 0 with thousands 0 has no rule of its own: a step down wraps
    // to 9, the top of the low band, as a knob turned past its bottom.
    {0, 1, kDown, 900},
    {0, 2, kUp, 10},
    {0, 2, kDown, 90},
    {0, 3, kUp, 1},
    {0, 3, kDown, 9},
    // Between the bands: only the first column moves, within its guards.
    {1250, 0, kUp, 250},
    {1150, 0, kUp, 1150},
    {250, 0, kUp, 250},
    {750, 0, kDown, 1750},
    {850, 0, kDown, 850},
    {1250, 0, kDown, 1250},
    // Hundreds wrap within each band.
    {1799, 1, kUp, 1099},
    {1700, 1, kUp, 1000},
    {999, 1, kUp, 299},
    {299, 1, kDown, 999},
    {1099, 1, kDown, 1799},
    {1000, 1, kDown, 1700},
    // Tens and units wrap without carry or borrow.
    {209, 3, kUp, 200},
    {290, 2, kUp, 200},
    {200, 3, kDown, 209},
    {200, 2, kDown, 290},
    {1799, 3, kUp, 1790},
    // Every kind but 2 steps up.
    {250, 2, 0, 260},
    {250, 2, 3, 260},
    {250, 2, -5, 260},
};

class NdbdialSteps : public NdbdialTest,
                     public ::testing::WithParamInterface<StepCase> {};

TEST_P(NdbdialSteps, ChangeOnlyTheDigitUnderThePointer) {
  TuneFromLoad(GetParam().from);
  EXPECT_EQ(ClickColumn(GetParam().column, GetParam().kind), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, NdbdialSteps, ::testing::ValuesIn(kStepCases),
                         ByName());

struct ColumnCase {
  int width;
  int x;
  int sent;  // a step down from the load state shows the column
};

void PrintTo(const ColumnCase& c, std::ostream* out) {
  *out << "width " << c.width << ", x " << c.x;
}

std::string CaseName(const ColumnCase& c) {
  auto number = [](int value) {
    return value < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(value))
                     : std::to_string(value);
  };
  return "Width" + number(c.width) + "X" + number(c.x);
}

constexpr int kThousands = 1000, kHundreds = 900, kTens = 90, kUnits = 9;

const ColumnCase kColumnCases[] = {
    {100, INT_MIN, kThousands},
    {100, -3, kThousands},
    {100, 0, kThousands},
    {100, 25, kThousands},
    {100, 26, kHundreds},
    {100, 49, kHundreds},
    // Exactly on the line between two columns: the column to its left, as
    // at x = q.
    {100, 50, kHundreds},
    {100, 51, kTens},
    {100, 74, kTens},
    {100, 75, kTens},
    {100, 76, kUnits},
    {100, 100, kUnits},
    {100, 500, kUnits},
    {100, INT_MAX, kUnits},
    {103, 75, kTens},  // q is rounded down: 25
    {103, 76, kUnits},
    {3, 0, kThousands},  // q = 0
    {3, 1, kUnits},
    // The width is taken as unsigned: q = 1073741823, 3q beyond any int.
    {-4, INT_MAX, kTens},
};

class NdbdialColumns : public NdbdialTest,
                       public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(NdbdialColumns, ClickEditsTheColumnUnderX) {
  EXPECT_EQ(Click(GetParam().width, GetParam().x, kDown), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, NdbdialColumns,
                         ::testing::ValuesIn(kColumnCases), ByName());

// Once in the band, no click leaves it, and no click changes more than the
// one digit it edits.
TEST_F(NdbdialTest, ClicksKeepTheBandAndNeverCarry) {
  TuneFromLoad(200);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  int frequency = 200;
  for (int i = 0; i < 3000; ++i) {
    const int x = static_cast<int>(next(kWidth + 40)) - 20;
    const int kind = next(3) == 0 ? kUp : kDown;
    const int sent = Click(kWidth, x, kind);
    ASSERT_GE(sent, 200) << "click " << i;
    ASSERT_LE(sent, 1799) << "click " << i;
    int changedDigits = 0;
    for (int place = 1; place <= 1000; place *= 10) {
      changedDigits += sent / place % 10 != frequency / place % 10;
    }
    ASSERT_LE(changedDigits, 1) << frequency << " became " << sent;
    frequency = sent;
  }
}

}  // namespace
}  // namespace testing_support
