// `standin check`: each mistake an aircraft developer can make, as a row of
// a table with the findings it must give (and no others), through the real
// plug-ins; the check writes no file.
#include "definition/aircraft_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "definition/aircraft_run.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

using Severity = standin::CheckFinding::Severity;
constexpr Severity kError = Severity::kError;
constexpr Severity kWarning = Severity::kWarning;

// Compared with the finding at the same index: severity must be equal, where must be the end of
// the finding's own location, and says may stand anywhere in its message.
struct Expected {
  Severity severity;
  const char* where;  // "aircraft.txt:LINE" or "KeyMoves.txt:LINE"
  const char* says;   // part of the message
};

struct CheckCase {
  const char* name;
  std::string definition;  // after "<airc> ..." and "<stop> 2" (lines 1-2)
  std::string partList;    // modules/pc/KeyMoves.txt, or "" for none
  std::vector<Expected> findings;
};

// A line added here shifts every aircraft.txt line number expected below. The stop time of 2 is
// the limit the event rows are measured against. The tables are built from these strings at
// start-up, so the strings must stay defined above them.
const std::string kHead = "<airc> \"KX9 Kestrel\"\n<stop> 2\n";
const std::string kRelay =
    "<plug> \"loadfactor\"\n<bgno> <objt> \"subs\" \"p_gm\" <endo>\n";  // 3-4
const std::string kComGauge =
    "<plug> \"voicedial\"\n<bgno> <objt> \"gage\" \"gcom\" <endo>\n";  // 3-4
const std::string kKeyanim = "<plug> \"keyanim\"\n";                   // 3
const std::string kEntry =
    "\"0,0\" \"0.05,0,0\" \"0,0,0\" NULL\n";  // items 4 to 7 of an entry

const CheckCase kCases[] = {
    {"Clean", kRelay + "<when> 1\n<accl> 0 30 0\n", "", {}},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF" + kRelay, "", {}},
    // Found as the simulator finds a DLL on Windows.
    {"PlugInNamedWithItsExtension",
     "<plug> \"loadfactor.DLL\"\n<bgno> <objt> \"subs\" \"p_gm\" <endo>\n",
     "",
     {}},
    {"PlugInNamedInAnotherCase",
     "<plug> \"LoadFactor\"\n<bgno> <objt> \"subs\" \"p_gm\" <endo>\n",
     "",
     {}},
    {"SamePlugInListedTwiceInTwoSpellings",
     kRelay + "<plug> \"LOADFACTOR.dll\"\n",
     "",
     {{kError, "aircraft.txt:5", "is listed twice (first at line 3)"}}},
    {"BlockLeftOpen",
     "<plug> \"fluidpower\"\n<bgno> <objt> \"subs\" \"hyso\"\n"
     "  <mes1> \"getd\" \"gear\" \"int \" \"indx\"\n",
     "",
     {{kError, "aircraft.txt:4",
       "the object block opened here has no <endo>"}}},
    {"EventAtTheStopTimeHappens", kRelay + "<when> 2\n<accl> 0 30 0\n", "", {}},
    {"EventAfterTheStopTime",
     kRelay + "<when> 2.5\n<accl> 0 30 0\n",
     "",
     {{kWarning, "aircraft.txt:6", "after the stop time"}}},
    {"ClickOnAGaugeThatIsNotThere",
     kComGauge + "<when> 1\n<clik> \"gadf\" 10 10 1\n",
     "",
     {{kError, "aircraft.txt:6", "found no gage/gadf object"}}},
    {"ClickInsideTheGaugeAtItsFarCorner",
     kComGauge + "<when> 1\n<clik> \"gcom\" 239 95 1\n",
     "",
     {}},
    {"ClickOutsideTheGauge",
     kComGauge + "<when> 1\n<clik> \"gcom\" 240 10 1\n<clik> \"gcom\" 5 -1 2\n",
     "",
     {{kWarning, "aircraft.txt:6", "outside the gcom gauge (240 x 96"},
      {kWarning, "aircraft.txt:7", "(5, -1) is outside"}}},
    {"RadioKindTheHostDoesNotKnow",
     kRelay + "<radi> 1 118.1 121.5\n<when> 1\n<radi> 2 118 0\n",
     "",
     {{kError, "aircraft.txt:7", "radio kind 2"}}},
    // A plug-in that does not load hides only what it would have made:
    // every other mistake is told in the same pass, in line order.
    {"EveryIndependentMistakeInOnePass",
     "<plug> \"fluidpowr\"\n"                    // 3: misspelt
     "<bgno> <objt> \"subs\" \"hyso\" <endo>\n"  // 4: its object
     "<plug> \"voicedial\"\n"                    // 5
     "<bgno> <objt> \"gage\" \"gcom\" <endo>\n"  // 6
     "<bgno> <objt> \"gage\" \"gxyz\" <endo>\n"  // 7: nobody's type
     "<when> 1.5\n<engn> 1 1\n"                  // 8-9
     "<when> 1\n"                                // 10: goes backwards
     "<clik> \"gcom\" 400 10 1\n"                // 11: outside
     "<radi> 2 118 0\n"                          // 12: unknown kind
     "<clik> \"gxyz\" 1 1 1\n",                  // 13: block told
     "",
     {{kError, "aircraft.txt:3",
       "plug-in \"fluidpowr\" is not in the modules folder; did you mean "
       "\"fluidpower\"?"},
      {kError, "aircraft.txt:4",
       "registered subs/hyso (is its <plug> above? "
       "\"fluidpowr\" at line 3 did not load)"},
      {kError, "aircraft.txt:7", "no loaded plug-in registered gage/gxyz"},
      {kError, "aircraft.txt:10", "not earlier than the one before"},
      {kWarning, "aircraft.txt:11", "outside the gcom gauge"},
      {kError, "aircraft.txt:12", "radio kind 2"}}},
    // A name that could reach outside the modules folder loads nothing, and
    // the rest of the aircraft is still checked.
    {"PlugInNamedByAPathBesideOthers",
     "<plug> \"../voicedial\"\n" + kComGauge +
         "<when> 1\n<clik> \"gcom\" 240 10 1\n",
     "",
     {{kError, "aircraft.txt:3", "holds a folder separator"},
      {kWarning, "aircraft.txt:7", "outside the gcom gauge"}}},
    {"UnknownDirective",
     kRelay + "<wing> 3\n",
     "",
     {{kError, "aircraft.txt:5", "unknown directive <wing>"}}},
    {"TagThePlugInDeclines",
     "<plug> \"loadfactor\"\n<bgno> <objt> \"subs\" \"p_gm\"\n  <mes1> 1\n"
     "<endo>\n",
     "",
     {{kWarning, "aircraft.txt:5",
       "loadfactor declined <mes1>: it reads no object tags (it has no "
       "ReadTag)"}}},
    // The host cannot ask which tags a plug-in reads: it names those taken.
    {"TagThePlugInDeclinesAfterTakingAnother",
     "<plug> \"fluidpower\"\n<bgno> <objt> \"subs\" \"hyso\"\n"
     "  <mes1> \"getd\" \"gear\" \"int \" \"indx\"\n  <mes2> 1\n<endo>\n",
     "",
     {{kWarning, "aircraft.txt:6",
       "fluidpower declined <mes2> (its ReadTag returned 0); the tags it has "
       "taken so far: <mes1>"}}},
    {"TagThePlugInDeclinesBeforeTakingAny",
     "<plug> \"fluidpower\"\n<bgno> <objt> \"subs\" \"hyso\"\n"
     "  <mes2> 1\n<endo>\n",
     "",
     {{kWarning, "aircraft.txt:5",
       "fluidpower declined <mes2> (its ReadTag returned 0, and it has taken "
       "no tag so far); check the tag against those its documentation "
       "lists"}}},
    {"PartListAsItShouldBe",
     kKeyanim,
     "<numP> 2\n<Part>\n"
     "\"KX9 Kestrel\" 67 canopy " +
         kEntry + "\"KX9 Kestrel trainer\" 67 rear_canopy " + kEntry,
     {}},
    {"PartListWithFewerEntriesThanItsCount",
     kKeyanim,
     "<numP> 2\n<Part>\n\"KX9 Kestrel\" 67 canopy " + kEntry,
     {{kError, "KeyMoves.txt:2", "announces 2 part(s), but <Part> holds 7"},
      {kWarning, "KeyMoves.txt:3", "expected a string, found the end"},
      {kWarning, "KeyMoves.txt:3", "expected an integer, found the end"}}},
    {"PartListWithMoreEntriesThanItsCount",
     kKeyanim,
     "<numP> 1\n<Part>\n\"KX9 Kestrel\" 67 canopy " + kEntry +
         "\"KX9 Kestrel\" 70 flap " + kEntry,
     {{kWarning, "KeyMoves.txt:2", "7 item(s) after <Part> left unread"},
      {kError, "KeyMoves.txt:2", "announces 1 part(s), but <Part> holds 14"}}},
    {"PartListNamingTheAircraftInAnotherCase",
     kKeyanim,
     "<numP> 1\n<Part>\n\"KX9 kestrel\" 67 canopy " + kEntry,
     {{kWarning, "KeyMoves.txt:1", "no part belongs to this aircraft"},
      {kWarning, "KeyMoves.txt:3", "belongs to \"KX9 kestrel\""}}},
    {"PartListOnlyForOtherAircraft",
     kKeyanim,
     "<numP> 1\n<Part>\n\"KX9 Kestrel trainer\" 67 canopy " + kEntry,
     {{kWarning, "KeyMoves.txt:1", "no part belongs to this aircraft"}}},
    {"PartListKeyThatIsNoNumber",
     kKeyanim,
     "<numP> 1\n<Part>\n\"KX9 Kestrel\" C canopy " + kEntry,
     {{kWarning, "KeyMoves.txt:3", "\"C\" is not a 32-bit integer"}}},
    {"PartListSoundThatIsNotThere",
     kKeyanim,
     "<numP> 1\n<Part>\n\"KX9 Kestrel\" 67 canopy \"0,0\" \"0.05,0,0\" "
     "\"0,0,0\" \"sound\\missing.wav\"\n",
     {{kWarning, "KeyMoves.txt:3", "sound \"sound\\missing.wav\""}}},
};

class AircraftCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Each row gets a folder of its own, so no row sees another's files. The findings are matched
// first, then the exit status that follows from them, then the folder's contents.
TEST_P(AircraftCheckTest, FindsWhatIsWrongAndNothingElse) {
  const CheckCase& row = GetParam();
  ScratchFolder folder;
  // A byte-order mark can only start the file.
  const std::string mark = "\xEF\xBB\xBF";
  folder.Write("aircraft.txt",
               row.definition.rfind(mark, 0) == 0
                   ? mark + kHead + row.definition.substr(mark.size())
                   : kHead + row.definition);
  // An empty part list means that no file is written, so a row cannot stand for a KeyMoves.txt
  // that exists but is empty.
  if (!row.partList.empty()) {
    folder.Write("modules/pc/KeyMoves.txt", row.partList);
  }
  // The bitmap that voicedial names, whose size the click rows depend on. It is copied for every
  // row, with or without a gauge. This form of copy_file throws if the source is missing, which
  // fails the test here rather than in a puzzling finding later.
  std::filesystem::copy_file(KX9_SOURCE_DIR "/aircraft/kx9/KX9COM.pbm",
                             folder.Path() / "KX9COM.pbm");
  // Taken after the last file of the setup and before the check; any earlier, and the setup's own
  // files would look as if the check had written them.
  const std::vector<std::string> before = folder.Entries();

  const standin::CheckReport report =
      standin::CheckAircraft(folder.PathTo("aircraft.txt"), ModuleFolder());

  // All findings as one text, shown with each failed comparison so that an unexpected finding can
  // be read in full.
  std::string found;
  for (const auto& finding : report.findings) {
    found += standin::FindingText(finding) + "\n";
  }
  // Must stop the test, not just record a failure: the loop below indexes the report by the row's
  // count and would read past the end of a shorter one. Equal counts also rule out findings the
  // row does not list.
  ASSERT_EQ(report.findings.size(), row.findings.size()) << found;
  for (size_t i = 0; i < row.findings.size(); ++i) {
    const auto& finding = report.findings[i];
    const Expected& expected = row.findings[i];
    EXPECT_EQ(finding.severity, expected.severity) << found;
    // The file's own name, after the folder's separator ("\\" on Windows).
    const std::string where = expected.where;
    // Wraps to a huge value if the expected text is the longer one, so the size test must stay
    // first in the condition below. It asks for strictly greater, so that at is at least 1 and the
    // character before it exists. For "/tmp/x/aircraft.txt:5", 21 - 14 gives 7, and index 6 holds
    // the separator.
    const size_t at = finding.where.size() - where.size();
    EXPECT_TRUE(finding.where.size() > where.size() &&
                finding.where.compare(at, where.size(), where) == 0 &&
                (finding.where[at - 1] == '/' || finding.where[at - 1] == '\\'))
        << found;
    EXPECT_NE(finding.message.find(expected.says), std::string::npos) << found;
  }
  // Worked out from the row, whose severities have just been compared with the report's.
  bool errors = false, warnings = false;
  for (const Expected& expected : row.findings) {
    (expected.severity == kError ? errors : warnings) = true;
  }
  // Without the strict argument, warnings alone leave the status at 0; with it they give 1.
  // EventAfterTheStopTime expects 0 and then 1, a clean row 0 both times, and a row with an error
  // 1 both times.
  EXPECT_EQ(report.ExitStatus(false), errors ? 1 : 0);
  EXPECT_EQ(report.ExitStatus(true), errors || warnings ? 1 : 0);
  EXPECT_EQ(folder.Entries(), before) << "the check wrote a file";
}

INSTANTIATE_TEST_SUITE_P(Mistakes, AircraftCheckTest,
                         ::testing::ValuesIn(kCases), ByName());

// A finding as "severity line: text", the definition's own ones only.
using Seen = std::vector<std::string>;

// Both readers below build their lines here, so that the run's reports and the check's findings
// can be compared as plain strings. A location ending in "aircraft.txt:6" is cut to "6", and one
// without a colon becomes "-".
std::string SeenText(standin::Severity severity, const std::string& where,
                     const std::string& text) {
  // The last colon, since a Windows path has one after its drive letter.
  const size_t colon = where.rfind(':');
  return std::string(standin::SeverityWord(severity)) + " " +
         (colon == std::string::npos ? "-" : where.substr(colon + 1)) + ": " +
         text;
}

// What `standin run` reports while it loads the definition.
Seen RunReports(const std::string& path) {
  standin::StandInHost host(ModuleFolder());
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  Seen seen;
  // Set before Load, because the reports wanted are made while the definition loads. A report that
  // comes again, with a higher count, is dropped, as are those about other files.
  host.SetReportSink([&](const standin::Report& report, uint64_t repeats) {
    if (repeats == 1 && report.where.file == path) {
      seen.push_back(
          SeenText(report.severity, report.where.Text(), report.text));
    }
  });
  std::string error;
  // The result and the error text are ignored on purpose: these definitions are faulty, and only
  // the reports are compared. No frame is run.
  run.Load(path, &error);
  run.Shutdown();
  return seen;
}

// What `standin check` finds in the definition.
Seen CheckFindings(const std::string& path) {
  Seen seen;
  for (const auto& finding :
       standin::CheckAircraft(path, ModuleFolder()).findings) {
    // Here the location is the path with a line after it, hence a prefix test where the run
    // compares the file name alone.
    if (finding.where.rfind(path, 0) == 0) {
      seen.push_back(
          SeenText(finding.severity, finding.where, finding.message));
    }
  }
  return seen;
}

// No texts are listed, as each side serves as the other's expectation. The count keeps two equally
// empty lists from passing as agreement.
struct AgreementCase {
  const char* name;
  std::string definition;  // after "<airc> ..." and "<stop> 2" (lines 1-2)
  size_t findings;
};

const AgreementCase kAgreementCases[] = {
    {"RadioKindTheHostDoesNotKnow", kRelay + "<when> 1\n<radi> 2 118 0\n", 1},
    {"ClickOutsideTheGauge", kComGauge + "<when> 1\n<clik> gcom 240 10 1\n", 1},
    {"EventAfterTheStopTime", kRelay + "<when> 3\n<accl> 0 1 0\n", 1},
    {"ExpectationBeforeAnyWhen", kRelay + "<expt> indn pcom 11810\n", 1},
    {"TagThePlugInDeclines",
     "<plug> loadfactor\n<bgno> <objt> subs p_gm <zzzz> 1 <endo>\n", 1},
    // The host cannot know what the plug-in would have registered: its
    // object block is told too, naming the plug-in.
    {"MisspeltPlugIn", "<plug> loadfactr\n<bgno> <objt> subs p_gm <endo>\n", 2},
    // Eight mistakes: all of them in one load, each once, and no warning
    // about a missing item where the directive's own error says it.
    {"EightMistakesAtOnce",
     kComGauge +                             // 3-4
         "<radi> 2 118 0\n"                  // 5: unknown radio kind
         "<engn> 1\n"                        // 6: a state missing
         "<datm> indn gear text 1\n"         // 7: no such form
         "<abc> 1\n"                         // 8: a tag of three characters
         "<wing> 3\n"                        // 9: unknown directive
         "<keyi> on stray\n"                 // 10: an item too many
         "<when> 1\n<clik> gcom 400 10 1\n"  // 12: outside the gauge
         "<when> 5\n<keyp> 67\n",            // 14: after the stop time
     8},
};

class CheckAndRunTest : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(CheckAndRunTest, AgreeOnEveryFinding) {
  const AgreementCase& row = GetParam();
  ScratchFolder folder;
  folder.Write("aircraft.txt", kHead + row.definition);
  std::filesystem::copy_file(KX9_SOURCE_DIR "/aircraft/kx9/KX9COM.pbm",
                             folder.Path() / "KX9COM.pbm");
  // One path for both sides, since each filters its findings by this exact text.
  const std::string path = folder.PathTo("aircraft.txt");
  const Seen run = RunReports(path);
  const Seen check = CheckFindings(path);
  auto shown = [](const Seen& seen) {
    std::string text;
    for (const std::string& line : seen) text += line + "\n";
    return text;
  };
  // Compares order as well as content: the same findings in a different sequence fail.
  EXPECT_EQ(run, check) << "run:\n" << shown(run) << "check:\n" << shown(check);
  EXPECT_EQ(check.size(), row.findings) << shown(check);
  // Aimed at directives cut short, such as engn with its state missing: a second, general
  // complaint about the absent item must not appear. Looking at the check's lines is enough, as
  // the run's were compared with them above.
  for (const std::string& line : check) {
    EXPECT_EQ(line.find("found the end"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(FaultyDefinitions, CheckAndRunTest,
                         ::testing::ValuesIn(kAgreementCases), ByName());

}  // namespace
}  // namespace testing_support
