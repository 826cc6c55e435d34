// Frames in which nothing changes cost the host no allocation: the sample
// aircraft, run as `standin run` runs it (calls not recorded, the timeline
// on), long after its last event, with the gauges drawn every frame and not.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "allocation_counter.h"
#include "definition/aircraft_run.h"
#include "standin/host.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

// The sample's last event is at 11.5 s and its last values settle within
// seconds; the frames from 20 s to 30 s are counted.
constexpr double kStep = 0.05;
constexpr int kSettledFrame = 400;
constexpr int kLastFrame = 600;

struct Counted {
  uint64_t eventfulAllocations = 0;  // in the frames before: not none
  uint64_t allocations = 0;
  int events = 0;  // recorded in the counted frames
  int frames = 0;
};

Counted RunSample(bool drawGaugesEveryFrame) {
  const ScratchFolder workingDirectory(ScratchFolder::kWorkingDirectory);
  std::filesystem::create_directory(workingDirectory.Path() / "data");
  standin::StandInHost host(ModuleFolder());
  host.SetRecordingCalls(false);
  std::ostringstream timeline;
  standin::AircraftRun run(host, timeline);
  std::string error;
  EXPECT_TRUE(run.Load(KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt", &error))
      << error;

  Counted counted;
  uint64_t atStart = 0;
  uint64_t atFirstFrame = 0;
  run.OnEvent([&](const standin::RunEvent& event) {
    if (event.frame > kSettledFrame) ++counted.events;
  });
  run.AtFrameEnd([&] {
    if (run.Frame() == 1) atFirstFrame = AllocationCount();
    if (run.Frame() == kSettledFrame) {
      atStart = AllocationCount();
      counted.eventfulAllocations = atStart - atFirstFrame;
    }
    if (run.Frame() == kLastFrame) {
      counted.allocations = AllocationCount() - atStart;
    }
  });
  standin::RunOptions options;
  options.stepSeconds = kStep;
  options.stopSeconds = kLastFrame * kStep;
  options.drawGaugesEveryFrame = drawGaugesEveryFrame;
  counted.frames = run.Run(options);
  run.Shutdown();
  EXPECT_EQ(host.ErrorCount(), 0u);
  return counted;
}

class SteadyFramesTest : public ::testing::TestWithParam<bool> {};

TEST_P(SteadyFramesTest, AllocateNothing) {
  const Counted counted = RunSample(GetParam());
  ASSERT_EQ(counted.frames, kLastFrame);
  // Nothing happens in them: they are steady.
  EXPECT_EQ(counted.events, 0);
  // The counter sees the host's allocations: logging events allocates.
  EXPECT_GT(counted.eventfulAllocations, 0u);
  EXPECT_EQ(counted.allocations, 0u)
      << "in " << kLastFrame - kSettledFrame << " steady frames";
}

INSTANTIATE_TEST_SUITE_P(Gauges, SteadyFramesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "DrawnEveryFrame"
                                             : "DrawnWhenWanted";
                         });

}  // namespace
}  // namespace testing_support
