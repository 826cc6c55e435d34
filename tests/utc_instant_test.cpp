// Clock starts read and shown alike in every build, on either side of 1970
// and of 2038 (a 32-bit time_t's end), leap days included.
#include "support/utc_instant.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UtcInstantTest, TextAndSecondsAgree) {
  const struct {
    const char* text;
    long long seconds;
  } rows[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"1969-07-20T20:17:40Z", -14182940},
      {"1900-03-01T00:00:00Z", -2203891200},  // 1900 has no 29 February
      {"2000-02-29T23:59:59Z", 951868799},    // 2000 has one
      {"2001-09-09T01:46:40Z", 1000000000},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2100-01-01T00:00:00Z", 4102444800},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(standin::ParseInstant(row.text), row.seconds) << row.text;
    EXPECT_EQ(standin::InstantText(row.seconds), row.text) << row.seconds;
  }
}

TEST(UtcInstantTest, WholeSecondsAreReadAsTheyAre) {
  EXPECT_EQ(standin::ParseInstant("-86400"), -86400);
  EXPECT_EQ(standin::ParseInstant("1000000000"), 1000000000);
}

TEST(UtcInstantTest, RefusesWhatIsNeither) {
  for (const char* text :
       {"", "yesterday", "2024-13-01T00:00:00Z", "2024-02-29T24:00:00Z",
        "2024-02-29T12:00:00", "2024-02-29T12:00:00Z ", "12 seconds",
        "2023-02-29T00:00:00Z", "2024-02-30T00:00:00Z", "2024-04-31T00:00:00Z",
        "1900-02-29T00:00:00Z"}) {
    EXPECT_EQ(standin::ParseInstant(text), std::nullopt) << text;
  }
}

}  // namespace
