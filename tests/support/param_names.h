// The one name printer of parameterised cases: a row's `name`, or what a
// CaseName overload beside the row's type makes of the row.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

template <typename Row>
std::string CaseName(const Row& row) {
  return row.name;
}

struct ByName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return CaseName(info.param);
  }
};

}  // namespace testing_support
