// The charts' history: a minute of each datum, a sample where it changed,
// bounded however fine the step and however fast the session runs.
#include "serve/datum_history.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using standin::serve::DatumHistory;

// Frames of `step` seconds from `from` to `to`, the datum taking value(t).
template <typename Value>
void Frames(DatumHistory& history, double from, double to, double step,
            Value value) {
  for (int frame = 0; from + frame * step <= to + 1e-9; ++frame) {
    const double t = from + frame * step;
    history.Add("indn/hyso", t, value(t));
    history.EndFrame(t);
  }
}

TEST(DatumHistoryTest, AnUnchangedValueCostsOneSampleAndItsStartStays) {
  DatumHistory history;
  Frames(history, 0.05, 95, 0.05, [](double) { return 850.0; });
  const auto& samples = history.All().at("indn/hyso");
  // The value held since 0.05 s: what the chart shows from 35 s.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_DOUBLE_EQ(samples[0].time, 0.05);
}

TEST(DatumHistoryTest, KeepsTheLastMinuteAndTheValueWhereItBegins) {
  DatumHistory history;
  Frames(history, 1, 95, 1, [](double t) { return t; });
  const auto& samples = history.All().at("indn/hyso");
  // 35 s is where the span begins, and the sample at it is kept.
  EXPECT_DOUBLE_EQ(samples.front().time, 35);
  EXPECT_DOUBLE_EQ(samples.back().time, 95);
  EXPECT_EQ(samples.size(), 61u);
}

TEST(DatumHistoryTest, AFineStepIsThinnedToTheSamplesOfASpan) {
  struct Case {
    const char* what;
    double step;
  };
  for (const Case& c :
       {Case{"a step of 1 ms", 0.001}, Case{"a step of 10 ms", 0.01}}) {
    SCOPED_TRACE(c.what);
    DatumHistory history;
    int flips = 0;
    Frames(history, 0, 120, c.step, [&](double) { return ++flips % 2; });
    const auto& samples = history.All().at("indn/hyso");
    EXPECT_LE(samples.size(), DatumHistory::kSamples + 2);
    // Still the newest value, at the newest time.
    EXPECT_NEAR(samples.back().time, 120, c.step);
    EXPECT_EQ(samples.back().value, flips % 2);
  }
}

TEST(DatumHistoryTest, AStateGetsTheNewPointsOrIsToldToFetchAgain) {
  DatumHistory history;
  std::map<std::string, std::vector<DatumHistory::Point>> points;
  // A new load: the page's points are of the old one.
  history.Clear();
  EXPECT_FALSE(history.TakeNew(&points));
  Frames(history, 0.1, 0.3, 0.1, [](double t) { return t * 10; });
  ASSERT_TRUE(history.TakeNew(&points));
  ASSERT_EQ(points["indn/hyso"].size(), 3u);
  EXPECT_DOUBLE_EQ(points["indn/hyso"][2].value, 3);
  // Taken once.
  ASSERT_TRUE(history.TakeNew(&points));
  EXPECT_TRUE(points.empty());
  // More than a state holds: none, and the page fetches the history.
  for (size_t i = 0; i <= DatumHistory::kMaxNewPoints; ++i) {
    history.Add("d" + std::to_string(i), 1, 1);
  }
  EXPECT_FALSE(history.TakeNew(&points));
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(history.TakeNew(&points));
}

}  // namespace
