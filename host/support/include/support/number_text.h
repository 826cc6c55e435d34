// Numbers as the timeline, the trace and the host's messages show them: the
// shortest text that reads back to the same value, so nothing is lost and
// nothing is padded.
#pragma once

#include <cmath>
#include <string>

namespace standin {

// 1050, 0.72, 0.15000000000000002, 1e+300, nan, -inf.
std::string NumberText(double value);
// A float's own shortest digits: 119.05 rather than 119.05000305175781.
std::string NumberText(float value);
// Whether NumberText shows the two alike, without making the texts: the
// same value, -0 apart from 0, NaNs alike but for their sign. Inline: the
// run compares what it logs with it every frame.
inline bool SameNumberText(double a, double b) {
  // The shortest text reads back to the same value, so only equal values
  // (and NaNs) share one.
  return std::signbit(a) == std::signbit(b) &&
         (a == b || (std::isnan(a) && std::isnan(b)));
}

// A value as the timeline shows it to a person: at most 6 significant
// digits (0.72, 15.6, 1.23457e+09), whole numbers whole (11810); traces
// keep NumberText's full precision.
std::string ShortNumberText(double value);

// Decimals that keep the times of consecutive frames of this length apart:
// 2 for 0.05 s, 3 for 0.001 s, 0 for 1 s.
int TimeDecimals(double stepSeconds);
// A time with that many decimals.
std::string TimeText(double seconds, int decimals);

}  // namespace standin
