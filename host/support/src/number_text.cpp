/*
 * Turns numbers into text in three ways: the shortest digits that read back as the same value, a
 * fixed count of decimals for times, and a short form for reading.
 */
#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace standin {

namespace {

template <typename Number>
std::string Shortest(Number value) {
  char text[64];
  // to_chars writes no terminator, so the end pointer sets the length.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string NumberText(double value) { return Shortest(value); }
std::string NumberText(float value) { return Shortest(value); }

int TimeDecimals(double stepSeconds) {
  // A step of 0.02 gives 2, as 0.1 is still larger and 0.01 is not. A step of zero or less stops
  // at 9.
  int decimals = 0;
  // Rounded to d decimals, times a step apart differ when 10^-d <= step.
  while (decimals < 9 && std::pow(10.0, -decimals) > stepSeconds) ++decimals;
  return decimals;
}

std::string TimeText(double seconds, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return text;
}

std::string ShortNumberText(double value) {
  // Whole numbers keep all their digits: 1234567 stays so, where %.6g would give 1.23457e+06.
  if (std::isfinite(value) && value == std::floor(value) &&
      std::fabs(value) < 1e15) {
    return NumberText(value);
  }
  if (!std::isfinite(value)) return NumberText(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace standin
