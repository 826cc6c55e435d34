// Test fixtures: a fresh stand-in host per test, with plug-ins loaded from
// the modules folder beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"
#include "standin/host.h"
#include "support/calls.h"

namespace testing_support {

std::string ModuleFolder();

// The sample aircraft's folder, with the gauge bitmaps.
inline const std::string kArtworkFolder = KX9_SOURCE_DIR "/aircraft/kx9";

class HostTest : public ::testing::Test {
 protected:
  // Gauge bitmaps come from the sample aircraft's artwork.
  HostTest() : host(ModuleFolder()) { host.Panel().SetFolder(kArtworkFolder); }

  void TearDown() override {
    EXPECT_TRUE(host.Errors().empty())
        << "host errors, first: " << host.Errors().front();
  }

  // Loads a plug-in (DLLInitPrivate and DLLInit); fails the test without it.
  standin::LoadedPlugin& Load(const std::string& name) {
    standin::LoadedPlugin* plugin = host.Load(name);
    if (!plugin) {
      ADD_FAILURE() << "cannot load " << host.ModulePath(name);
      throw std::runtime_error("plug-in missing");
    }
    return *plugin;
  }

  // The "setd" messages sent since the bus record was last cleared.
  std::vector<DataMessage> SentMessages(Tag id = 0) const {
    std::vector<DataMessage> result;
    for (const auto& record : host.Bus().Messages()) {
      const DataMessage message = record.Message();
      if (id == 0 || message.id == id) result.push_back(message);
    }
    return result;
  }

  std::vector<int> CalledSlots() const {
    return testing_support::CalledSlots(host);
  }
  std::vector<std::string> CallTexts(
      const std::vector<int>& slotsWanted = {}) const {
    return testing_support::CallTexts(host, slotsWanted);
  }

  standin::StandInHost host;
};

// The record as bytes, for exact comparisons.
inline std::vector<uint8_t> Bytes(const DataMessage& message) {
  std::vector<uint8_t> bytes(sizeof message);
  std::memcpy(bytes.data(), &message, sizeof message);
  return bytes;
}

}  // namespace testing_support
