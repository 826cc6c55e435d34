// Helpers for the gauge tests: clicks checked as the host sees them, and the
// sample aircraft's artwork read without the host's decoder.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "abi/radio.h"
#include "abi/service_table.h"
#include "standin/panel.h"
#include "support/harness.h"

namespace testing_support {

class GaugeTest : public HostTest {
 protected:
  // One click through the host. Every click makes exactly two calls,
  // GetUserVehicle then SetRadioValue on the user's aircraft (the host
  // reports any other vehicle), and tunes exactly the one radio. Returns the
  // float the radio was given.
  float Click(HostObject* gauge, int width, int x, int kind, int radioKind) {
    auto& radios = host.Aircraft().radios;
    radios.clear();
    host.ClearCalls();
    EXPECT_EQ(host.ClickGauge(gauge, width, x, 7, kind), 1);
    EXPECT_EQ(CalledSlots(), (std::vector<int>{slots::kGetUserVehicle,
                                               slots::kSetRadioValue}));
    EXPECT_EQ(radios.size(), 1u);
    auto found = radios.find({radioKind, radio::kUnit});
    if (found == radios.end()) {
      ADD_FAILURE() << "radio " << radioKind << " unit 1 was not tuned";
      return std::numeric_limits<float>::quiet_NaN();
    }
    // The host keeps the float as a double: converting back is exact.
    return static_cast<float>(found->second.active);
  }
};

// A binary PPM (P6) file as 0xFFRRGGBB pixels; empty when it is not one.
inline standin::Image ReadPpm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  size_t at = 0;
  auto skip = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&] {
    skip();
    int value = 0;
    while (at < bytes.size() &&
           std::isdigit(static_cast<unsigned char>(bytes[at]))) {
      value = value * 10 + (bytes[at++] - '0');
    }
    return value;
  };
  standin::Image image;
  if (bytes.compare(0, 2, "P6") != 0) return image;
  at = 2;
  const int width = number();
  const int height = number();
  const int maximum = number();
  ++at;  // the one whitespace byte before the samples
  const size_t count = static_cast<size_t>(width) * height;
  if (maximum != 255 || bytes.size() - at != count * 3) return image;
  image.width = width;
  image.height = height;
  for (size_t i = 0; i < count; ++i) {
    const auto* rgb = reinterpret_cast<const uint8_t*>(&bytes[at + 3 * i]);
    image.pixels.push_back(0xFF000000u | uint32_t{rgb[0]} << 16 |
                           uint32_t{rgb[1]} << 8 | rgb[2]);
  }
  return image;
}

inline standin::Image Artwork(const std::string& name) {
  return ReadPpm(kArtworkFolder + "/" + name);
}

}  // namespace testing_support
