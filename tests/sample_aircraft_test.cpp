// The sample aircraft with every plug-in, run once as the program runs it:
// it loads without a warning, each system shows in the log, and nothing is
// left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "definition/aircraft_run.h"
#include "flight/trace_comparison.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

// Adds nothing to HostTest but a suite name. HostTest gives each test a fresh host and fails it in
// TearDown if the host holds errors, so the tests here need not look at host.Errors() themselves.
class SampleAircraftTest : public HostTest {};

TEST_F(SampleAircraftTest, EverySystemShowsAndNothingIsLeft) {
  // The exhaust writes its files in data/.
  const ScratchFolder workingDirectory(ScratchFolder::kWorkingDirectory);
  // The scratch folder starts empty, so data/ must exist before the run starts writing to it by
  // relative name.
  std::filesystem::create_directory(workingDirectory.Path() / "data");
  // Declared before run so that it is destroyed after it; run holds on to this stream for its
  // output.
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  // An ASSERT, since nothing below means anything without a loaded definition. The path is joined
  // to the KX9_SOURCE_DIR literal at compile time.
  ASSERT_TRUE(run.Load(KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt", &error))
      << error;
  // Step and stop time are read only after Load, so the run follows the definition's own timing.
  run.Run({run.StepSeconds(), run.StopSeconds(), false});
  // Must come before the checks below: they count the memory blocks and objects still alive once
  // everything has been released.
  run.Shutdown();

  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(host.Warnings().empty()) << host.Warnings().front();
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_EQ(host.World().LiveCount(), 0u);
  // Entries() also lists what lies inside folders, so a file left by the exhaust would show up
  // beside "data" and fail the comparison.
  EXPECT_EQ(workingDirectory.Entries(), std::vector<std::string>{"data"});

  const std::string text = log.str();
  // Each text is searched for on its own, so neither order nor repeats are checked. A closing \n
  // pins the end of a number: "= 1\n" does not match a line ending in "= 1.5".
  for (const char* line : {
           // Hydraulics.
           "fluidpower     setd indn/hyso = 1050",
           "fluidpower     setd indn/hyso = 850",
           "fluidpower     setd indn/hyso = 0",
           // Relays.
           "voicerelay     setd indn/pcom = 11810",
           "standbyrelay   setd indn/pcsb = 12150",
           "voicerelay     setd indn/pcom = 12150",
           "ndbrelay       setd indn/padf = 350",
           "ndbrelay       setd indn/padf = 1025.5",
           "squawkrelay    setd indn/ptdr = 7700",
           "loadfactor     setd indn/p_gm = 1\n",
           "loadfactor     setd indn/p_gm = 2\n",
           "loadfactor     setd indn/p_gm = -0.5",
           // Engine controls.
           "(throttle)     lever 0.8, engine gets 0.72",
           "(throttle)     lever 1, engine gets 0.9",
           "(throttle)     lever 1, engine gets 1\n",
           "coldstart      setd indn/kx9r = 1",
           "coldstart      setd indn/kx9r = 0",
           // Exhaust.
           "\"puff\" appears",
           "placed at",
           "goes away after",
           // Moving parts and their sounds.
           "keyframes canopy 1",
           "canopy reached keyframe 30 at 2.45 s (from 1 at 1.00 s)",
           "canopy reached keyframe 0",
           "sound \"sound\\canopy.wav\" plays (2 s, volume 0.75)",
           "sound \"sound\\canopy.wav\" stopped",
           "sound \"sound\\geardoor.wav\" ended",
           "keyframes gear_door_left 1",
           "gear_door_right reached keyframe 30",
           "key 70 (F) pressed (key input off)",
           // Gauge clicks, published by the relays.
           "voicedial      COM (1) tuned to 119.05",
           "voicerelay     setd indn/pcom = 11905",
           "ndbdial        ADF (64) tuned to 1240",
           "ndbrelay       setd indn/padf = 1240",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// What the definition sets before its first <when> opens the trace at time
// 0, frame 0, before the first frame's records: a trace alone tells the
// radios, engine, lever, datums and attitude the flight started with.
TEST_F(SampleAircraftTest, TraceStartsWithTheSetUpState) {
  const ScratchFolder workingDirectory(ScratchFolder::kWorkingDirectory);
  std::filesystem::create_directory(workingDirectory.Path() / "data");
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::vector<standin::RunEvent> records;
  // Set before Load, so that records given out while loading are caught as well as those of the
  // run.
  run.OnEvent(
      [&records](const standin::RunEvent& event) { records.push_back(event); });
  std::string error;
  ASSERT_TRUE(run.Load(KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt", &error))
      << error;
  // A short run is enough, as only the records of frame 0 are compared.
  run.Run({run.StepSeconds(), 0.1, false});
  run.Shutdown();

  std::vector<std::string> setUp;
  for (const standin::RunEvent& record : records) {
    // Stops at the first later frame instead of skipping it: a set-up record that came too late
    // would be missing from setUp and fail the comparison.
    if (record.frame != 0) break;
    EXPECT_EQ(record.time, 0.0);
    setUp.push_back(standin::RecordWords(record));
  }
  // Compared whole, so order and count matter here, unlike the log search in the test above.
  EXPECT_EQ(setUp, (std::vector<std::string>{
                       "COM (1) active 118.1 standby 121.5",
                       "ADF (64) active 350 standby 0",
                       "transponder (8) active 7000 standby 0",
                       "acceleration (0, 30.27777, 0)",
                       "datum indn/suct = 3.2",
                       "datum indx/gear = 0",
                       "datum indx/supc = 1",
                       "position (1200, -340, 15)",
                       "orientation (0, 0.35, 0)",
                       "lever at 0.8",
                       "engine 1 state 1",
                       "datum indx/prim = 4",
                   }));
  // The first set-up record must reach the log too; the column spacing is part of the match.
  EXPECT_NE(log.str().find("   0.00 s  (event)        COM (1) active 118.1 "
                           "standby 121.5"),
            std::string::npos)
      << log.str();
}

}  // namespace
}  // namespace testing_support
