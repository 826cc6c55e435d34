// The live panel's inputs are directive text read by the definition's own
// readers: an input the page gives is taken or refused exactly as `standin
// check` takes or refuses the same line under a <when>, in the same words,
// and a refused one is no fault of the definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "definition/aircraft_check.h"
#include "definition/aircraft_session.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

// Lines 1-4: the aircraft, its stop time and the COM gauge (and its bitmap).
const std::string kAircraft =
    "<airc> \"KX9 Kestrel\"\n<stop> 2\n"
    "<plug> \"voicedial\"\n<bgno> <objt> \"gage\" \"gcom\" <endo>\n";

struct InputCase {
  const char* name;
  const char* directive;
  bool taken;
};

const InputCase kInputs[] = {
    {"EngineStateAboveAByte", "<engn> 1 300", true},
    {"EngineFive", "<engn> 5 1", true},
    {"ClickOfKindThree", "<clik> \"gcom\" 10 10 3", true},
    {"KeyPress", "<keyp> 67", true},
    {"KeyInputOff", "<keyi> off", true},
    {"Position", "<posn> 1 2.5 -3", true},
    {"RealDatum", "<datm> \"indn\" \"suct\" real 4.5", true},
    {"UnknownRadioKind", "<radi> 2 118.1 121.5", false},
    {"DatumTagOfFiveCharacters", "<datm> \"indxx\" \"gear\" int 1", false},
    {"TagOfThreeCharacters", "<eng> 1 4", false},
    {"UnknownDirective", "<ejct> 1", false},
    {"TooManyItems", "<keyp> 67 68", false},
    {"LeverNotANumber", "<levr> high", false},
    {"IntDatumOfOneAndAHalf", "<datm> \"indx\" \"gear\" int 1.5", false},
    {"ClickOnNoGauge", "<clik> \"gadf\" 10 10 1", false},
    {"KeyInputMaybe", "<keyi> maybe", false},
};

// The errors `standin check` finds at the line, in the order found. A tag
// that is not four characters is a fault of the text, and its items are
// still read (as items of the <when> before it).
std::vector<std::string> CheckSays(const ScratchFolder& folder,
                                   const std::string& line) {
  folder.Write("checked.txt", kAircraft + "<when> 1\n" + line + "\n");
  const standin::CheckReport report =
      standin::CheckAircraft(folder.PathTo("checked.txt"), ModuleFolder());
  std::vector<std::string> says;
  for (const standin::CheckFinding& finding : report.findings) {
    if (finding.where.size() > 2 &&
        finding.where.compare(finding.where.size() - 2, 2, ":6") == 0 &&
        finding.severity == standin::Severity::kError) {
      says.push_back(finding.message);
    }
  }
  return says;
}

class LiveInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(LiveInputTest, TakenAndRefusedAsCheckTakesTheLine) {
  const InputCase& row = GetParam();
  ScratchFolder folder;
  std::filesystem::copy_file(KX9_SOURCE_DIR "/aircraft/kx9/KX9COM.pbm",
                             folder.Path() / "KX9COM.pbm");
  const std::vector<std::string> checkSays = CheckSays(folder, row.directive);
  EXPECT_EQ(checkSays.empty(), row.taken);

  folder.Write("aircraft.txt", kAircraft);
  standin::SessionSettings settings;
  settings.aircraft = folder.PathTo("aircraft.txt");
  settings.modules = ModuleFolder();
  std::ostringstream out, err;
  standin::AircraftSession session(settings, out, out, err);
  ASSERT_TRUE(session.Open()) << err.str();
  ASSERT_TRUE(session.Load()) << err.str();
  const uint64_t errorsBefore = session.Host().ErrorCount();

  const standin::AircraftRun::InputReading reading =
      session.Run().ReadInput(row.directive);

  EXPECT_EQ(static_cast<bool>(reading.action), row.taken) << reading.fault;
  if (row.taken) {
    EXPECT_EQ(reading.fault, "");
  } else {
    EXPECT_NE(std::find(checkSays.begin(), checkSays.end(), reading.fault),
              checkSays.end())
        << reading.fault << " is not what check says: "
        << (checkSays.empty() ? "" : checkSays.front());
  }
  // Refused, it is answered to the page: no fault of the definition.
  EXPECT_EQ(session.Host().ErrorCount(), errorsBefore);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(session.Shutdown());
}

INSTANTIATE_TEST_SUITE_P(Directives, LiveInputTest,
                         ::testing::ValuesIn(kInputs), ByName());

// What only an input is held to: one directive, and one that sets state.
TEST(LiveInputRulesTest, OneDirectiveThatSetsState) {
  ScratchFolder folder;
  std::filesystem::copy_file(KX9_SOURCE_DIR "/aircraft/kx9/KX9COM.pbm",
                             folder.Path() / "KX9COM.pbm");
  folder.Write("aircraft.txt", kAircraft);
  standin::SessionSettings settings;
  settings.aircraft = folder.PathTo("aircraft.txt");
  settings.modules = ModuleFolder();
  std::ostringstream out, err;
  standin::AircraftSession session(settings, out, out, err);
  ASSERT_TRUE(session.Open()) << err.str();
  ASSERT_TRUE(session.Load()) << err.str();
  const struct {
    const char* directive;
    const char* says;
  } refused[] = {
      {"", "an input is one directive that sets state"},
      {"67", "found \"67\""},
      {"<keyp> 67 <keyp> 68", "one at a time"},
      {"<plug> \"loadfactor\"", "<plug> is no input"},
      {"<when> 3", "<when> is no input"},
      {"<stop> 3", "<stop> is no input"},
      {"<bgno> <objt> \"gage\" \"gcom\" <endo>", "<bgno> is no input"},
  };
  for (const auto& input : refused) {
    const standin::AircraftRun::InputReading reading =
        session.Run().ReadInput(input.directive);
    EXPECT_FALSE(reading.action) << input.directive;
    EXPECT_NE(reading.fault.find(input.says), std::string::npos)
        << input.directive << ": " << reading.fault;
  }
  EXPECT_EQ(session.Host().ErrorCount(), 0u);
  EXPECT_EQ(session.Host().Plugins().size(), 1u) << "an input loaded a plug-in";
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(session.Shutdown());
}

// The page's key buttons: what the definition's <keyp> directives press, as
// their reader read them, each once and in order; a key given on the page
// adds none.
TEST(LiveInputRulesTest, KeysOfTheDefinitionComeFromItsReader) {
  ScratchFolder folder;
  folder.Write("aircraft.txt",
               "<airc> \"Keys\"\n<stop> 2\n"
               "// <keyp> 99 in a comment presses nothing\n"
               "<when> 0.5\n<keyp> 71\n<when> 1\n<keyp> 67\n<keyp> 71\n");
  standin::SessionSettings settings;
  settings.aircraft = folder.PathTo("aircraft.txt");
  settings.modules = ModuleFolder();
  std::ostringstream out, err;
  standin::AircraftSession session(settings, out, out, err);
  ASSERT_TRUE(session.Open()) << err.str();
  ASSERT_TRUE(session.Load()) << err.str();
  EXPECT_TRUE(session.Run().ReadInput("<keyp> 65").action);
  EXPECT_EQ(session.Run().KeysOfDefinition(), (std::vector<int>{71, 67}));
  EXPECT_TRUE(session.Shutdown());
}

}  // namespace
}  // namespace testing_support
