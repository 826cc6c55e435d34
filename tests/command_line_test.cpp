// The standin program's command line, run in-process with the arguments a
// user would type: each case checks the exit status and what goes to the
// standard output and error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "definition/trace_file.h"
#include "support/child_process.h"
#include "support/dynamic_library.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const std::string kShort = KX9_SOURCE_DIR "/tests/data/short/aircraft.txt";

struct Result {
  int status;
  std::string out, err;
};

Result RunStandin(std::vector<std::string> arguments) {
  std::ostringstream out, err;
  const int status = standin::cli::Main(arguments, out, err);
  return {status, out.str(), err.str()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The user stands in a fresh folder with a copy of the short flight in
// craft/, a definition with a fault on line 3 and one with a warning.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(kShort, "craft/short.txt", fs::copy_options::none, ignored);
    WriteFile("craft/bad.txt", "<airc> \"Bad\"\n\n<engn> 1\n");
    WriteFile("craft/warn.txt",
              "<plug> \"loadfactor\"\n"
              "<bgno> <objt> \"subs\" \"p_gm\" <zzzz> 1 <endo>\n"
              "<stop> 0.1\n");
    WriteFile("craft/late.txt", "<stop> 0.2\n<when> 0.1\n<engn> 1\n");
    WriteFile("craft/empty.so", "");
    // fluidpower asks for the suction every frame; nothing sets it.
    WriteFile("craft/nosuct.txt",
              "<plug> \"fluidpower\"\n<bgno> <objt> \"subs\" \"hyso\" "
              "<endo>\n<stop> 0.2\n");
    WriteFile("one/aircraft.txt", "<airc> \"One\"\n");
    WriteFile("one/notes.txt", "not a definition\n");
    // 65 bytes announcing 600,000 parts.
    WriteFile("craft/parts/aircraft.txt", "<plug> \"keyanim\"\n<stop> 0.1\n");
    WriteFile("craft/parts/modules/pc/KeyMoves.txt",
              "<numP> 600000\n<Part>\n\"KX9\" 67 door \"0,0\" \"0,0,0\" "
              "\"0,0,0\" NULL\n");
  }

  ScratchFolder folder{ScratchFolder::kWorkingDirectory};
  std::error_code ignored;
  const bool made = fs::create_directory("craft");
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* out;  // text the standard output holds ("" for empty)
  const char* err;  // likewise the standard error
};

const Case kCases[] = {
    {"HelpGoesToStandardOutput", {"--help"}, 0, "run", ""},
    {"ShortHelp", {"-h"}, 0, "plot", ""},
    {"HelpOfACommand", {"run", "--help"}, 0, "--trace", ""},
    {"Version", {"--version"}, 0, "standin 1.0", ""},
    {"NoCommand", {}, 2, "", "standin: A subcommand is required"},
    {"UnknownCommand", {"fly"}, 2, "", "standin: "},
    {"NoAircraft", {"run"}, 2, "", "aircraft is required"},
    {"UnknownOption", {"run", "craft/short.txt", "--fast"}, 2, "", "--fast"},
    {"UnknownCommandSuggestsTheNearest",
     {"rn", "craft/short.txt"},
     2,
     "",
     "standin: unknown command \"rn\"; did you mean \"run\"?\nThe commands: "
     "run, serve, check, plot, validate"},
    {"MisspeltOptionSuggestsTheNearest",
     {"run", "craft/short.txt", "--stpo", "5"},
     2,
     "",
     "standin: unknown option \"--stpo\" for run; did you mean \"--stop\"?"},
    {"OptionBeforeTheCommand",
     {"--stop", "5", "run", "craft/short.txt"},
     2,
     "",
     "standin: --stop belongs after the command: standin run ... --stop"},
    {"HelpNamesFilesAndExitStatus", {"run", "--help"}, 0, "--plot FILE ", ""},
    {"HelpGivesAnExample",
     {"check", "--help"},
     0,
     "Example: standin check ",
     ""},
    {"OptionBeforeTheAircraft",
     {"run", "--stop", "0.5", "craft/short.txt"},
     0,
     "for 0.5 s in steps of 0.05 s",
     ""},
    {"OptionAfterTheAircraftWithEquals",
     {"run", "craft/short.txt", "--stop=0.5"},
     0,
     "10 frames run",
     ""},
    {"StopThatIsNotFinite",
     {"run", "craft/short.txt", "--stop", "inf"},
     2,
     "",
     "finite number of seconds"},
    {"StopThatIsNotANumber",
     {"run", "craft/short.txt", "--stop", "nan"},
     2,
     "",
     "finite number of seconds"},
    {"StepOfZero", {"run", "craft/short.txt", "--step=0"}, 2, "", "--step"},
    {"StopThatRunsNoFrame",
     {"run", "craft/short.txt", "--stop", "0.01"},
     1,
     "",
     "standin: a stop time of 0.01 s runs no frame of 0.05 s"},
    {"AbsolutePathIsNotAnOption",
     {"run", "/no/such/aircraft.txt"},
     1,
     "",
     "standin: error: /no/such/aircraft.txt: no such file (its folder "
     "/no/such does not exist either)"},
    {"FolderAsTheAircraft",
     {"run", "craft"},
     1,
     "",
     "standin: error: craft: is a folder, not an aircraft definition\n"},
    {"FolderOfOneDefinitionSuggestsIt",
     {"run", "one"},
     1,
     "",
     "standin: error: one: is a folder, not an aircraft definition; did you "
     "mean one/aircraft.txt?"},
    {"CheckWordsAMissingFileAsRunDoes",
     {"check", "craft/none.txt"},
     1,
     "craft/none.txt: error: no such file\n",
     ""},
    {"MissingAircraft",
     {"run", "craft/none.txt"},
     1,
     "",
     "standin: error: craft/none.txt: no such file\n"},
    {"DirectiveErrorNamesFileAndLineOnce",
     {"run", "craft/bad.txt"},
     1,
     "",
     "bad.txt:3: <engn> takes an engine number and a state\n"},
    {"EventThatCannotRunIsAnErrorAtLoad",
     {"run", "craft/late.txt"},
     1,
     "",
     "late.txt:3: <engn> takes an engine number and a state\n"},
    {"WarningsAreCounted",
     {"run", "craft/warn.txt"},
     0,
     "0 error(s), 1 warning(s)",
     "loadfactor declined <zzzz>"},
    {"DatumNeverSetIsWarnedOnceAtTheEnd",
     {"run", "craft/nosuct.txt"},
     0,
     "0 error(s), 1 warning(s)",
     "standin: warning: fluidpower: asked for indn/suct (getd), which nothing "
     "set during the run, so it was never answered; a <datm> in the "
     "definition sets it\n"},
    {"StrictFailsOnAWarning",
     {"run", "--strict", "craft/warn.txt"},
     1,
     "1 warning(s) (--strict: the run fails)",
     "loadfactor declined <zzzz>"},
    {"RealTimeHasNoClockStart",
     {"run", "craft/short.txt", "--real-time", "--clock-start", "0"},
     2,
     "",
     "--clock-start"},
    {"ClockStartIsShown",
     {"run", "craft/short.txt", "--clock-start=2024-02-29T12:00:00Z"},
     0,
     "on the simulated clock from 2024-02-29T12:00:00Z",
     ""},
    {"ClockStartBefore1970IsShown",
     {"run", "craft/short.txt", "--clock-start=1969-07-20T20:17:40Z"},
     0,
     "on the simulated clock from 1969-07-20T20:17:40Z",
     ""},
    {"GaugesAreNotDrawnUnlessWanted",
     {"run", "craft/short.txt"},
     0,
     "from 2001-09-09T01:46:40Z, gauges not drawn\n",
     ""},
    {"GaugesDrawnEveryFrameAsOnAPanel",
     {"run", "craft/short.txt", "--draw-gauges-every-frame"},
     0,
     ", gauges drawn every frame\n",
     ""},
    {"GaugesDrawnForTheirPictures",
     {"run", "craft/short.txt", "--render-gauges", "gauges"},
     0,
     ", gauges drawn at the end only\n",
     ""},
    {"BadClockStart",
     {"run", "craft/short.txt", "--clock-start", "yesterday"},
     2,
     "",
     "--clock-start"},
    {"CheckReportsWhereAndWhat",
     {"check", "craft/bad.txt"},
     1,
     "bad.txt:3: error: <engn> takes an engine number and a state\n",
     ""},
    {"CheckNeedsAnAircraft", {"check"}, 2, "", "aircraft is required"},
    // The host grants neither of keyanim's arrays: the run holds no more
    // memory than the file asks of it, and no entry is read.
    {"PartListAnnouncingFarMoreThanItHolds",
     {"run", "craft/parts/aircraft.txt"},
     1,
     "2 error(s), 1 warning(s)",
     "aircraft.txt:1: keyanim: HostAlloc of 252000000 byte(s) during ReadTag "
     "refused (null): the plug-ins may hold 64 MiB of host memory together "
     "and hold 0 byte(s) now\n"},
    {"CheckOfAPartListAnnouncingFarMoreThanItHolds",
     {"check", "craft/parts/aircraft.txt"},
     1,
     "KeyMoves.txt:2: error: <numP> announces 600000 part(s), but <Part> "
     "holds 7 item(s), 7 per part\n",
     ""},
    {"PlotNeedsAnOutput", {"plot", "trace.jsonl"}, 2, "", "--output"},
    {"PlotOfAMissingTrace",
     {"plot", "none.jsonl", "-o", "none.png"},
     1,
     "",
     "cannot read the trace none.jsonl"},
    {"ValidateListsTheChecks",
     {"validate", "--list"},
     0,
     "exports\n    the library loads",
     ""},
    {"ValidateHelp", {"validate", "--help"}, 0, "--isolation", ""},
    {"ValidateNeedsAPlugin", {"validate"}, 2, "", "no plug-in given"},
    {"ValidateOfAMissingPlugin",
     {"validate", "craft/none.so"},
     2,
     "",
     "standin validate: no plug-in file craft/none.so"},
    {"ValidateOfATextFile",
     {"validate", "craft/short.txt"},
     2,
     "",
     "standin validate: craft/short.txt is not a plug-in: it is text, not a "
     "library\n"},
    {"ValidateOfAPicture",
     {"validate", KX9_SOURCE_DIR "/docs/live-panel.png"},
     2,
     "",
     "live-panel.png is not a plug-in: it is a PNG image, not a library\n"},
    {"ValidateOfAnEmptyFile",
     {"validate", "craft/empty.so"},
     2,
     "",
     "standin validate: craft/empty.so is not a plug-in: it is empty\n"},
    {"ValidateJsonTakesTheArgumentAfterIt",
     {"validate", "--json", "craft/short.txt"},
     2,
     "",
     "standin validate: no plug-in given (--json took craft/short.txt as its "
     "file: put --json - or --json FILE after the plug-ins' names, or give "
     "--json=FILE)\n"},
    {"ValidateHelpNamesTheJsonFile",
     {"validate", "--help"},
     0,
     "--json [FILE]",
     ""},
    {"ValidateHelpOffersNoIsolation",
     {"validate", "--help"},
     0,
     "none: every check in this process",
     ""},
    {"ValidateUnknownCheck",
     {"validate", "--only", "speed", "craft/short.txt"},
     2,
     "",
     "no check named speed"},
    // The child the validator starts says why it cannot run, for the
    // parent to quote.
    {"ValidateChildWithoutItsOptions",
     {"validate", "--child-result", "result.txt"},
     2,
     "",
     "standin validate child: no --child-checks\n"},
    {"ValidateChildOfAMissingPlugin",
     {"validate", "--child-result", "result.txt", "--child-checks", "exports",
      "--child-name", "none", "--data", ".", "--seed", "1", "--child-plugin",
      "craft/none.so"},
     2,
     "",
     "standin validate child: no plug-in file craft/none.so\n"},
};

class CommandLineCase : public CommandLineTest,
                        public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineCase, BehavesAsAUserExpects) {
  const Case& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  const bool runs = !arguments.empty() && arguments[0] == "run" &&
                    std::find(arguments.begin(), arguments.end(), "--help") ==
                        arguments.end();
  if (runs) arguments.push_back("--modules=" + ModuleFolder());
  const Result result = RunStandin(arguments);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  for (const auto& [stream, expected] :
       {std::pair{&result.out, c.out}, std::pair{&result.err, c.err}}) {
    if (*expected == '\0') {
      EXPECT_EQ(*stream, "");
    } else {
      EXPECT_NE(stream->find(expected), std::string::npos)
          << "expected \"" << expected << "\" in:\n"
          << *stream;
    }
  }
  // The run gives the working directory back.
  EXPECT_EQ(fs::current_path(), folder.Path());
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCase, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                           return std::string(row.param.name);
                         });

// The timeline shows what is asked for, numbers as a person reads them and
// keyframe movements from where they start to where they end.
TEST_F(CommandLineTest, TimelineShowsWhatIsAskedFor) {
  fs::copy(KX9_SOURCE_DIR "/aircraft/kx9", "kx9", fs::copy_options::recursive);
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> shown, notShown;
  };
  const std::vector<Row> rows = {
      {"NumbersInSixDigits",
       {"craft/short.txt"},
       {"(throttle)     lever 0.8, engine gets 0.72\n"},
       {"0.7200000000000001"}},
      {"Quiet",
       {"craft/short.txt", "--quiet"},
       {"20 frames run; 0 host memory block(s) still held; 0 error(s)"},
       {"Running", "setd", "(throttle)"}},
      {"OnlyAPlugIn",
       {"craft/short.txt", "--only", "loadfactor"},
       {"loadfactor     setd indn/p_gm = 1\n", "20 frames run"},
       {"fluidpower", "(throttle)", "(event)"}},
      {"OnlyKindsRepeated",
       {"craft/short.txt", "--only", "throttle", "--only", "position"},
       {"(event)        throttle lever 1\n",
        "(event)        accl (0, 60.5555, 0)"},
       {"setd", "datum"}},
      {"KeyframeMovementsFolded",
       {"kx9/aircraft.txt", "--only", "keyanim"},
       {
           "keyanim        keyframes canopy 1\n",
           "keyanim        canopy reached keyframe 30 at 2.45 s (from 1 at "
           "1.00 "
           "s)\n",
       },
       {"keyframes canopy 2\n", "(event)"}},
      {"EveryKeyframeWhenAskedFor",
       {"kx9/aircraft.txt", "--only", "keyframe"},
       {"keyframes canopy 2\n", "keyframes canopy 30\n"},
       {"reached keyframe", "sound"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = {"run"};
    arguments.insert(arguments.end(), row.arguments.begin(),
                     row.arguments.end());
    arguments.push_back("--modules=" + ModuleFolder());
    const Result result = RunStandin(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& text : row.shown) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text << " in:\n"
                                                          << result.out;
    }
    for (const std::string& text : row.notShown) {
      EXPECT_EQ(result.out.find(text), std::string::npos) << text << " in:\n"
                                                          << result.out;
    }
  }
  const Result unknown = RunStandin({"run", "craft/short.txt", "--only", "nope",
                                     "--modules=" + ModuleFolder()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("--only nope: no plug-in of this aircraft or kind "
                             "of event is called that; choose from datum, "),
            std::string::npos)
      << unknown.err;
}

// A host error during the run names the plug-in and the simulated time.
// Input that came to nothing is counted and named before the summary line:
// a key before any movement, a click outside the gauge and one of a kind
// the gauge does nothing with; a key keyanim acts on and a click that tunes
// are not.
TEST_F(CommandLineTest, SummaryNamesInputThatCameToNothing) {
  fs::copy(KX9_SOURCE_DIR "/aircraft/kx9", "kx9", fs::copy_options::recursive);
  WriteFile("kx9/idle.txt",
            "<airc> \"KX9 Kestrel\"\n<stop> 1\n<plug> \"keyanim\"\n"
            "<plug> \"voicedial\"\n<bgno> <objt> \"gage\" \"gcom\" <endo>\n"
            "<radi> 1 118.1 121.5\n"
            "<when> 0.1\n<keyp> 72\n<when> 0.3\n<keyp> 67\n"
            "<when> 0.6\n<clik> \"gcom\" 300 10 1\n<clik> \"gcom\" 10 10 3\n"
            "<clik> \"gcom\" 192 48 1\n");
  const Result result = RunStandin(
      {"run", "kx9/idle.txt", "--quiet", "--modules", ModuleFolder()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(
      result.out.find(
          "1 key press(es) no plug-in reacted to (none that takes keys "
          "changed anything the run shows in the key's frame): key 72 (H) at "
          "0.10 s\n"
          "1 click(s) outside the gauge's picture: left click on gcom at (300, "
          "10) at 0.60 s\n"
          "1 click(s) the gauge did nothing with (no radio or datum changed): "
          "click kind 3 on gcom at (10, 10) at 0.60 s\n"
          "20 frames run;"),
      std::string::npos)
      << result.out;
}

TEST_F(CommandLineTest, ErrorInTheRunNamesThePluginAndTheTime) {
  WriteFile("craft/faulty.txt",
            "<plug> \"broken_unprovided_slot\"\n"
            "<bgno> <objt> \"subs\" \"tstc\" <endo>\n"
            "<stop> 0.1\n");
  const Result result = RunStandin(
      {"run", "craft/faulty.txt", "--modules", KX9_BROKEN_PLUGIN_DIR});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("2 error(s)"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("standin: error: broken_unprovided_slot at 0.05 s: "
                            "service slot 100 called"),
            std::string::npos)
      << result.err;
}

// Text from the aircraft's files reaches the terminal escaped, whether the
// host shows it or a plug-in passes it on: a line break, ESC or BEL in a
// name forges no line of the program's own and moves no cursor.
TEST_F(CommandLineTest, ForeignTextIsShownEscaped) {
  WriteFile("craft/named/aircraft.txt",
            "<airc> \"KX9\n1 frames run; 0 host memory block(s) still held; "
            "0 error(s), 0 warning(s)\x1B[2J\x07\"\n<stop> 0.05\n");
  WriteFile("craft/faulty/aircraft.txt",
            "<stop> 0.05 \"\x1B[2J\x07\n1 frames run; 0 error(s)\"\n");
  WriteFile("craft/moving/aircraft.txt",
            "<airc> \"KX9\"\n<plug> \"keyanim\"\n<stop> 0.2\n"
            "<when> 0.05\n<keyp> 67\n");
  WriteFile("craft/moving/modules/pc/KeyMoves.txt",
            "<numP> 1\n<Part>\n\"KX9\" 67 \"door\n3 frames run; 0 error(s)"
            "\x1B[2J\x07\" \"0,0\" \"0,0,0\" \"0,0,0\" \"\x1B]0;x\x07.wav\"\n");
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* out;  // the escaped text the standard output holds, or ""
    const char* err;  // likewise the standard error
    int summaries;    // lines of the program's own summary: 0 when the
                      // definition does not load
  };
  const Row rows[] = {
      {"AircraftsName",
       {"run", "craft/named/aircraft.txt"},
       "(\"KX9\\n1 frames run; 0 host memory block(s) still held; 0 "
       "error(s), 0 warning(s)\\x1B[2J\\x07\")",
       "",
       1},
      {"ItemOfTheDefinition",
       {"run", "craft/faulty/aircraft.txt"},
       "",
       "unexpected item \"\\x1B[2J\\x07\\n1 frames run; 0 error(s)\"\n",
       0},
      {"CheckOfTheSame",
       {"check", "craft/faulty/aircraft.txt"},
       "unexpected item \"\\x1B[2J\\x07\\n1 frames run; 0 error(s)\"\n",
       "",
       1},
      {"PartAndSoundNamesAPlugInPassesOn",
       {"run", "craft/moving/aircraft.txt"},
       "keyframes door\\n3 frames run; 0 error(s)\\x1B[2J\\x07 1",
       "\\x1B]0;x\\x07.wav",
       1},
      {"CheckOfThePartList",
       {"check", "craft/moving/aircraft.txt"},
       "the sound \"\\x1B]0;x\\x07.wav\" cannot be read",
       "",
       1},
  };
  // The program's own summary lines, of a run and of a check.
  const std::regex summary(
      "[0-9]+ frames run; .*|.*: [0-9]+ error\\(s\\), [0-9]+ warning\\(s\\)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("--modules=" + ModuleFolder());
    const Result result = RunStandin(arguments);
    for (const auto& [stream, expected] :
         {std::pair{&result.out, row.out}, std::pair{&result.err, row.err}}) {
      if (*expected != '\0') {
        EXPECT_NE(stream->find(expected), std::string::npos) << *stream;
      }
      for (const char c : *stream) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F))
            << "raw byte " << static_cast<int>(byte) << " in:\n"
            << *stream;
      }
    }
    int summaries = 0;
    std::istringstream lines(result.out + result.err);
    for (std::string line; std::getline(lines, line);) {
      summaries += std::regex_match(line, summary);
    }
    EXPECT_EQ(summaries, row.summaries) << result.out << result.err;
  }
}

// A plug-in whose DLLInit refuses stays loaded, as in the simulator, but
// the run says so, naming it.
TEST_F(CommandLineTest, PlugInWhoseInitRefusesIsWarnedAbout) {
  WriteFile("craft/refusing.txt",
            "<plug> \"broken_init_returns_0\"\n<stop> 0.1\n");
  const Result result = RunStandin(
      {"run", "craft/refusing.txt", "--modules", KX9_BROKEN_PLUGIN_DIR});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("0 error(s), 1 warning(s)"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("refusing.txt:1: plug-in broken_init_returns_0: "
                            "DLLInit returned 0"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("2 frames run"), std::string::npos) << result.out;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The trace of a small flight, both formats, against the expected files:
// every kind of record the flight makes, at full precision.
TEST_F(CommandLineTest, TraceOfTheShortFlightIsTheExpectedOne) {
  for (const char* name : {"trace.jsonl", "trace.csv"}) {
    const Result result = RunStandin({"run", "craft/short.txt", "--modules",
                                      ModuleFolder(), "--trace", name});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string expected = FileText(
        std::string(KX9_SOURCE_DIR "/tests/data/short/expected-") + name);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(FileText(name), expected) << name;
  }
}

// The simulated clock stands in for the real one: a run paced by the wall
// clock, on the real clock, publishes what the fast run does at the same
// simulated times, the pressure's recovery five seconds after the gear
// moved included.
TEST_F(CommandLineTest, FastAndRealTimeRunsPublishTheSame) {
  fs::copy_file(KX9_SOURCE_DIR "/tests/data/clock/aircraft.txt",
                "craft/clock.txt");
  const Result fast = RunStandin({"run", "craft/clock.txt", "--modules",
                                  ModuleFolder(), "--trace", "fast.jsonl"});
  const Result paced =
      RunStandin({"run", "craft/clock.txt", "--modules", ModuleFolder(),
                  "--real-time", "--trace", "paced.jsonl"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  ASSERT_EQ(paced.status, 0) << paced.err;
  EXPECT_NE(paced.out.find("paced by the wall clock, on the real clock"),
            std::string::npos);
  EXPECT_NE(fast.out.find("setd indn/hyso = 850"), std::string::npos);
  EXPECT_NE(fast.out.find("6.05 s  fluidpower     setd indn/hyso = 1050"),
            std::string::npos)
      << fast.out;
  // All but the heading, which names the clock, and without their times:
  // the wall clock's second can turn over a frame late on a busy machine.
  const auto records = [](const std::string& text) {
    static const std::regex kWhen(R"("time":[^,]*,"frame":\d+,)");
    return std::regex_replace(text.substr(text.find('\n') + 1), kWhen, "");
  };
  // The frame in which the pressure came back to 1050 after the dip.
  const auto recovery = [](const std::string& text) {
    static const std::regex kBack(
        R"("frame":(\d+),"source":"fluidpower","kind":"setd","receiver":"indn","datum":"hyso","value":1050)");
    int frame = -1;
    for (auto found = std::sregex_iterator(text.begin(), text.end(), kBack);
         found != std::sregex_iterator(); ++found) {
      frame = std::stoi((*found)[1]);
    }
    return frame;
  };
  const std::string pacedTrace = FileText("paced.jsonl");
  const std::string fastTrace = FileText("fast.jsonl");
  EXPECT_NE(pacedTrace.find("\"clock\":\"real\""), std::string::npos);
  EXPECT_EQ(records(pacedTrace), records(fastTrace));
  EXPECT_EQ(recovery(fastTrace), 121);
  EXPECT_NEAR(recovery(pacedTrace), recovery(fastTrace), 1);
}

// Paths on the command line are the user's, not the aircraft folder's.
TEST_F(CommandLineTest, OutputPathsAreTakenFromWhereTheUserStands) {
  const Result result =
      RunStandin({"run", "craft/short.txt", "--modules", ModuleFolder(),
                  "--render-gauges", "gauges", "--trace", "trace.csv"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_directory("gauges"));
  EXPECT_FALSE(fs::exists("craft/gauges"));
  EXPECT_TRUE(fs::is_regular_file("trace.csv")) << result.err;
}

// Every file in the folder and below, with its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().generic_string()] = FileText(entry.path());
    }
  }
  return files;
}

// Outputs never destroy inputs: each output is checked before anything is
// read or run, and one that would replace the definition, a file the
// aircraft brings or anything in data/ is refused; new files beside the
// aircraft and an earlier trace there are fine.
TEST_F(CommandLineTest, OutputsNeverReplaceTheRunsInputs) {
  WriteFile("craft/sound/beep.wav", "RIFF....WAVE");
  WriteFile("craft/panel/gauge.png", "\x89PNG");
  WriteFile("craft/data/model.txt", "16 lines");
  WriteFile("craft/trace.jsonl", "{\"time\":0,\"frame\":0}\n");
  fs::create_directory("empty.svg");
  struct Row {
    const char* name;
    std::vector<std::string> outputs;
    const char* err;  // "" for a clean run
  };
  const Row rows[] = {
      {"TraceOntoTheDefinition",
       {"--trace", "craft/short.txt"},
       "it is the aircraft definition the run reads"},
      {"TraceOntoASound",
       {"--trace", "craft/sound/beep.wav"},
       "is a file of the aircraft's folder, which the run may read"},
      {"TraceIntoData",
       {"--trace", "craft/data/trace.csv"},
       "lies inside the aircraft's data/ folder"},
      {"TraceOntoAFolder", {"--trace", "craft/sound"}, "it is a folder"},
      {"PlotOntoABitmap",
       {"--plot", "craft/panel/gauge.png"},
       "is a file of the aircraft's folder"},
      {"PlotOntoAFolder", {"--plot", "empty.svg"}, "it is a folder"},
      {"PlotOfAnotherKind",
       {"--plot", "plot.gif"},
       "a plot is a .png or .svg file"},
      {"PlotInAMissingFolder",
       {"--plot", "none/plot.svg"},
       "is in a folder that does not exist ("},
      {"GaugesIntoTheAircraftsFolder",
       {"--render-gauges", "craft"},
       "is a folder of the aircraft's that holds files"},
      {"GaugesIntoData",
       {"--render-gauges", "craft/data/gauges"},
       "lies inside the aircraft's data/ folder"},
      {"GaugesOntoAFile",
       {"--render-gauges", "craft/short.txt"},
       "is not a folder"},
      {"NewFilesBesideTheAircraft",
       {"--trace", "craft/new.csv", "--render-gauges", "craft/gauges"},
       ""},
      {"AnEarlierTraceBesideTheAircraft", {"--trace", "craft/trace.jsonl"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = FilesIn("craft");
    std::vector<std::string> arguments = {"run", "craft/short.txt", "--modules",
                                          ModuleFolder()};
    arguments.insert(arguments.end(), row.outputs.begin(), row.outputs.end());
    const Result result = RunStandin(arguments);
    if (*row.err == '\0') {
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "refused before the run";
    EXPECT_EQ(FilesIn("craft"), before);
  }
  EXPECT_TRUE(fs::is_directory("empty.svg"));
  std::vector<standin::RunEvent> events;
  std::string error;
  EXPECT_TRUE(standin::ReadTrace("craft/trace.jsonl", &events, &error))
      << error;
  EXPECT_FALSE(events.empty());
}

// No command writes an output over a file it reads, over another of its
// outputs (however the two are spelt) or over an existing file that is not
// an earlier output of its kind; each is refused before anything runs.
TEST_F(CommandLineTest, NoOutputReplacesAnInputOrAnotherOutput) {
  const std::string suffix = standin::PluginSuffix();
  fs::copy_file(ModuleFolder() + "/loadfactor" + suffix, "a" + suffix);
  fs::copy_file(ModuleFolder() + "/keyanim" + suffix, "b" + suffix);
  WriteFile("./notes.txt", "my notes\n");
  WriteFile("./photo.svg", "<svg>a drawing of my own</svg>\n");
  WriteFile("./run.jsonl", "{\"time\":0,\"frame\":0}\n");
  // Wine makes no links: there the row through a link is left out.
  std::error_code noLink;
  fs::create_symlink("notes.txt", "link.svg", noLink);
  const std::string modules = "--modules=" + ModuleFolder();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* err;
  };
  const Row rows[] = {
      // --json's file was optional and took the next word: the plug-in.
      {"JsonReportOverTheFirstPlugIn",
       {"validate", "--json", "a" + suffix, "b" + suffix},
       2,
       "is a file that is not a JSON report of standin validate"},
      {"JsonReportOverAFileOfAnotherKind",
       {"validate", "--json", "notes.txt", "b" + suffix},
       2,
       "notes.txt is a file that is not a JSON report"},
      {"JunitReportOverAPlugInChecked",
       {"validate", "b" + suffix, "--junit", "./b" + suffix},
       2,
       "would replace the plug-in "},
      {"ReportIsTheDataFolder",
       {"validate", "b" + suffix, "--data", "craft", "--junit", "craft/"},
       2,
       "is the data folder the plug-ins read (--junit)"},
      {"ReportIsAFolder",
       {"validate", "b" + suffix, "--json", "craft"},
       2,
       "craft is a folder, not a report file (--json)"},
      {"TwoReportsInOneFile",
       {"validate", "b" + suffix, "--json", "r.json", "--junit", "./r.json"},
       2,
       "--json and --junit name the same file r.json (./r.json)"},
      {"TraceAndPlotInOneFile",
       {"run", "craft/short.txt", modules, "--trace", "run.svg", "--plot",
        "run.svg"},
       2,
       "standin: --trace and --plot name the same file run.svg; give each "
       "output a file of its own"},
      {"TraceAndPlotInOneFileThroughALink",
       {"run", "craft/short.txt", modules, "--trace", "notes.txt", "--plot",
        "link.svg"},
       2,
       "--trace and --plot name the same file notes.txt (link.svg)"},
      {"TraceAndRecordingInOneFile",
       {"serve", "craft/short.txt", modules, "--trace", "s.txt", "--record",
        "craft/../s.txt"},
       2,
       "--trace and --record name the same file s.txt (craft/../s.txt)"},
      {"TraceOverAFileOfAnotherKind",
       {"run", "craft/short.txt", modules, "--trace", "notes.txt"},
       1,
       "cannot write the trace notes.txt: it is a file that is not a trace"},
      {"PlotOverAFileOfAnotherKind",
       {"run", "craft/short.txt", modules, "--plot", "photo.svg"},
       1,
       "cannot write the plot photo.svg: it is a file that is not a plot"},
      {"PlotOverTheTraceItDraws",
       {"plot", "run.jsonl", "-o", "./run.jsonl"},
       2,
       "the trace read and --output name the same file"},
      {"PlotCommandOverAFileOfAnotherKind",
       {"plot", "run.jsonl", "-o", "photo.svg"},
       1,
       "it is a file that is not a plot"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (noLink &&
        std::string(row.name).find("ThroughALink") != std::string::npos) {
      continue;
    }
    const auto before = FilesIn(".");
    const Result result = RunStandin(row.arguments);
    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    EXPECT_EQ(FilesIn("."), before) << "refused before anything was written";
  }
}

// Outputs of their kind may be replaced: an earlier trace and plot outside
// the aircraft's folder (the Windows build draws no plots: its trace alone).
TEST_F(CommandLineTest, OutputsReplaceEarlierOutputsOfTheirKind) {
  std::vector<std::string> run = {"run",       "craft/short.txt", "--quiet",
                                  "--modules", ModuleFolder(),    "--trace",
                                  "run.jsonl"};
  if (standin::kRunsSystemPrograms) {
    run.insert(run.end(), {"--plot", "run.svg"});
  }
  ASSERT_EQ(RunStandin(run).status, 0);
  const Result again = RunStandin(run);
  EXPECT_EQ(again.status, 0) << again.err;
  if (!standin::kRunsSystemPrograms) return;
  const Result plot = RunStandin({"plot", "run.jsonl", "-o", "run.svg"});
  EXPECT_EQ(plot.status, 0) << plot.err;
}

// SIGINT or SIGTERM during a paced run ends the frame in progress; the
// trace is complete, the plot drawn, the summary says where the run
// stopped, and the exit status is 128 and the signal's number.
TEST_F(CommandLineTest, SignalEndsARunWithItsOutputsWhole) {
  const std::pair<int, int> rows[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& [signal, status] : rows) {
    SCOPED_TRACE(signal);
    fs::remove("stopped.jsonl");
    fs::remove("stopped.svg");
    std::vector<std::string> arguments = {
        "run",          "craft/short.txt", "--modules",
        ModuleFolder(), "--real-time",     "--stop",
        "60",           "--trace",         "stopped.jsonl"};
#if !defined(_WIN32)
    arguments.insert(arguments.end(), {"--plot", "stopped.svg"});
#endif
    // The run takes the signals before it opens its trace, whose scratch
    // file beside the trace tells that it is under way. Should the run end
    // first, the signal is ignored, as it is here until the run takes it.
    std::signal(signal, SIG_IGN);
    std::atomic<bool> ended{false};
    // The run works in the aircraft's folder: the trace's by its full name.
    std::thread signaller([signal = signal, &ended, here = folder.Path()] {
      for (bool opened = false; !opened && !ended;
           std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        std::error_code failure;
        for (fs::directory_iterator entry(here, failure), end;
             !failure && entry != end; entry.increment(failure)) {
          opened |= entry->path().extension() == ".part";
        }
      }
      // Past the wait for a whole second that starts a paced run, into
      // its frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      std::raise(signal);
    });
    const Result result = RunStandin(arguments);
    ended = true;
    signaller.join();
    std::signal(signal, SIG_DFL);
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_NE(result.out.find("stopped at "), std::string::npos) << result.out;
    EXPECT_NE(
        result.out.find(signal == SIGINT ? "s by SIGINT; " : "s by SIGTERM; "),
        std::string::npos)
        << result.out;
    std::vector<standin::RunEvent> events;
    std::string error;
    ASSERT_TRUE(standin::ReadTrace("stopped.jsonl", &events, &error)) << error;
    for (const standin::RunEvent& event : events) EXPECT_LT(event.time, 60);
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_regular_file("stopped.svg")) << result.err;
#endif
  }
}

}  // namespace
}  // namespace testing_support
