// standin test and standin diff as a user meets them: a flight whose
// aircraft changed fails naming what, when and both values; nothing but
// the reports asked for is written until --accept, after which it passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// What one command left behind: its exit status and the text of both streams. The tests expect 0
// for a pass, 1 for a failed or new flight and 2 for a command that could not do its work.
struct Result {
  int status;
  std::string out, err;
};

// Runs the command in this process with string streams in place of the console. The arguments are
// taken by value because "test" gets the module folder appended, while "diff" goes through as
// given. The list must not be empty, since front() is read first.
Result Standin(std::vector<std::string> arguments) {
  if (arguments.front() == "test") {
    arguments.insert(arguments.end(), {"--modules", ModuleFolder()});
  }
  std::ostringstream out, err;
  const int status = standin::cli::Main(arguments, out, err);
  return {status, out.str(), err.str()};
}

// Reads in binary so that snapshots compare byte for byte, line ends included. A file that cannot
// be opened gives an empty string, not an error.
std::string Text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The sample's radio flight with its snapshot and gauge bitmaps, in a
// folder of the test's own.
class FlightCommandsTest : public ::testing::Test {
 protected:
  // Tests edit the flight and accept snapshots, so they work on copies and leave the source tree
  // alone. copy_file throws if a sample file is missing, which fails the test here.
  void SetUp() override {
    for (const char* file :
         {"flight-radios.txt", "flight-radios.expected.jsonl", "KX9COM.pbm",
          "KX9ADF.pbm"}) {
      fs::copy_file(fs::path(KX9_SOURCE_DIR "/aircraft/kx9") / file,
                    folder.Path() / file);
    }
  }
  // Changes the first match only. The text must occur in the flight: otherwise find gives npos and
  // replace throws. The whole file is read before the stream opened for writing truncates it.
  void Replace(const std::string& from, const std::string& to) {
    std::string text = Text(Flight());
    text.replace(text.find(from), from.size(), to);
    std::ofstream(Flight(), std::ios::binary) << text;
  }
  fs::path Flight() const { return folder.Path() / "flight-radios.txt"; }
  const ScratchFolder folder;
};

TEST_F(FlightCommandsTest, ChangedStartingFrequencyFailsUntilAccepted) {
  // The untouched copy passes, so the failure below comes from the edit alone.
  EXPECT_EQ(Standin({"test", folder.Path().string()}).status, 0);
  // 118.2 reads back as 11820 in hundredths, while the flight's <expt> and the snapshot both still
  // hold 118.1, so both disagree.
  Replace("<radi> 1 118.1 121.5", "<radi> 1 118.2 121.5");
  const std::string snapshot =
      Text(folder.Path() / "flight-radios.expected.jsonl");
  const std::vector<std::string> before = folder.Entries();

  // A second folder keeps the report out of the entries compared below.
  const ScratchFolder reports;
  const std::string junit = reports.PathTo("flights.xml");
  const Result failed =
      Standin({"test", folder.Path().string(), "--junit", junit});
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  for (const char* line :
       {"FAIL  ",
        "flight-radios.txt:25: <expt> at 0.20 s indn/pcom = 11820, "
        "expected 11810",
        "at 0.00 s COM (1) active 118.2 standby 121.5, expected active "
        "118.1 standby 121.5",
        "at 0.05 s voicerelay set indn/pcom = 11820, expected 11810",
        "1 flight(s): 0 passed, 1 failed, 0 new"}) {
    EXPECT_NE(failed.out.find(line), std::string::npos) << line << "\n"
                                                        << failed.out;
  }
  // Only the report asked for, outside the flight's folder.
  EXPECT_EQ(folder.Entries(), before);
  EXPECT_EQ(Text(folder.Path() / "flight-radios.expected.jsonl"), snapshot);
  const std::string report = Text(junit);
  EXPECT_NE(report.find("<failure message=\"fail: "), std::string::npos)
      << report;
  EXPECT_NE(report.find("expected active 118.1 standby 121.5"),
            std::string::npos)
      << report;

  // The flight's own words are not overruled by --accept.
  EXPECT_EQ(Standin({"test", "--accept", Flight().string()}).status, 1);
  EXPECT_EQ(Text(folder.Path() / "flight-radios.expected.jsonl"), snapshot);
  // With its <expt> now agreeing, the flight differs from its snapshot only, and that is what
  // --accept may rewrite.
  Replace("<expt> \"indn\" \"pcom\" 11810", "<expt> \"indn\" \"pcom\" 11820");
  const Result accepted = Standin({"test", "--accept", Flight().string()});
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_NE(accepted.out.find("accepted: wrote"), std::string::npos)
      << accepted.out;
  EXPECT_EQ(Standin({"test", folder.Path().string()}).status, 0);
}

TEST_F(FlightCommandsTest, NewFlightFailsAndIsWrittenOnlyWithAccept) {
  // The <expt> lines still hold, so the absent snapshot is the only reason for status 1.
  fs::remove(folder.Path() / "flight-radios.expected.jsonl");
  const Result fresh = Standin({"test", folder.Path().string()});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_NE(fresh.out.find("new   "), std::string::npos) << fresh.out;
  EXPECT_FALSE(fs::exists(folder.Path() / "flight-radios.expected.jsonl"));
  EXPECT_EQ(Standin({"test", "--accept", folder.Path().string()}).status, 0);
  EXPECT_EQ(Standin({"test", folder.Path().string()}).status, 0);
}

TEST_F(FlightCommandsTest, WhatCannotRunOrBeReadIsStatusTwo) {
  // The second row points the report at one of the flight's own bitmaps; the third has a readable
  // second trace, so only the first can be at fault.
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {{"test", folder.PathTo("none.txt")}, "no such flight or folder"},
      {{"test", folder.PathTo("flight-radios.txt"), "--junit",
        folder.PathTo("KX9COM.pbm")},
       "cannot write the report"},
      {{"diff", folder.PathTo("none.jsonl"),
        folder.PathTo("flight-radios.expected.jsonl")},
       "cannot read the trace"},
  };
  for (const auto& c : cases) {
    const Result result = Standin(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments[1];
    // These messages go to the error stream, whereas a flight's differences are looked for in the
    // normal output.
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace testing_support
