// The validator's own parts that need no plug-in: the command line that
// starts a check child, the parent's reading of what the child wrote, the
// child's process and scratch folder, the reports, and the catalogue's
// order. Its checks are proven on the broken plug-ins by the validate_*
// tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/private_files.h"
#include "support/scratch_folder.h"
#include "validate/catalogue.h"
#include "validate/child_command.h"
#include "validate/child_log.h"
#include "validate/reports.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using standin::validate::ChildCommandLine;
using testing_support::ScratchFolder;

// Sets just the fields that travel on the command line, which are the ones the round trip
// compares. A field added to that command line belongs both here and in the comparisons below.
ChildCommandLine Command(std::string name, std::string path, std::string data,
                         unsigned seed, std::vector<std::string> checks,
                         std::vector<std::string> failed, std::string result) {
  ChildCommandLine command;
  command.target = {std::move(name), std::move(path)};
  command.settings.dataFolder = std::move(data);
  command.settings.seed = seed;
  command.checks = std::move(checks);
  command.failedBefore = std::move(failed);
  command.resultFile = std::move(result);
  return command;
}

TEST(ChildCommandTest, ReadsBackWhatItWrote) {
  const ChildCommandLine commands[] = {
      Command("fluidpower", "/m/fluidpower.so", "/a/kx9", 1, {"exports"}, {},
              "/tmp/r.txt"),
      Command("keyanim", "C:\\m\\keyanim.dll", ".", 0,
              {"time-slices", "input", "reload"}, {"init", "object-memory"},
              "C:\\t\\result.txt"),
      // Names that look like options, spaces and commas in folders.
      Command("--list", "--child-plugin", "/my data, old/--seed", 4294967295u,
              {}, {}, "--child-result"),
      Command("x", "/p/x.so", "", 7, {"reload"}, {"time-slices"}, "r"),
  };
  for (const ChildCommandLine& written : commands) {
    const std::vector<std::string> arguments =
        standin::validate::WriteChildCommand(written);
    EXPECT_TRUE(standin::validate::IsChildCommand(arguments));
    ChildCommandLine read;
    std::string why;
    ASSERT_TRUE(standin::validate::ParseChildCommand(arguments, &read, &why))
        << why;
    EXPECT_EQ(read.target.name, written.target.name);
    EXPECT_EQ(read.target.path, written.target.path);
    EXPECT_EQ(read.settings.dataFolder, written.settings.dataFolder);
    EXPECT_EQ(read.settings.seed, written.settings.seed);
    EXPECT_EQ(read.checks, written.checks);
    EXPECT_EQ(read.failedBefore, written.failedBefore);
    EXPECT_EQ(read.resultFile, written.resultFile);
  }
}

TEST(ChildCommandTest, SaysWhatIsWrongWithAnythingElse) {
  const std::vector<std::string> whole = standin::validate::WriteChildCommand(
      Command("x", "/p/x.so", "/d", 1, {"exports"}, {}, "/r"));
  auto without = [&](const std::string& option) {
    std::vector<std::string> arguments;
    for (size_t i = 0; i < whole.size(); i += 2) {
      if (whole[i] == option) continue;
      arguments.push_back(whole[i]);
      arguments.push_back(whole[i + 1]);
    }
    return arguments;
  };
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> arguments = whole;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const struct {
    std::vector<std::string> arguments;
    const char* why;
  } cases[] = {
      {{}, "no --child-result"},
      {without("--child-plugin"), "no --child-plugin"},
      {without("--seed"), "no --seed"},
      {without("--child-checks"), "no --child-checks"},
      {with({"--seed"}), "--seed without its value"},
      {with({"--seed", "-1"}), "--seed -1 is not a value it takes"},
      {with({"--seed", "4294967296"}),
       "--seed 4294967296 is not a value it takes"},
      {with({"/p/y.so"}), "unknown argument /p/y.so"},
      {with({"--timeout", "5"}), "unknown argument --timeout"},
  };
  for (const auto& c : cases) {
    ChildCommandLine read;
    std::string why;
    EXPECT_FALSE(standin::validate::ParseChildCommand(c.arguments, &read, &why))
        << c.why;
    EXPECT_EQ(why, c.why);
  }
  EXPECT_FALSE(standin::validate::IsChildCommand({"--list"}));
  EXPECT_FALSE(standin::validate::IsChildCommand({}));
}

// Not applicable and blocked are verdicts of their own, told apart all the
// way from the child's line to the reports.
TEST(ChildLogTest, ReadsEachVerdictAndFailsAnUnknownOne) {
  const struct {
    const char* end;
    standin::validate::Verdict verdict;
    std::vector<std::string> details;
  } cases[] = {
      {"end input pass 0.5", standin::validate::Verdict::kPass, {"one"}},
      {"end input fail 0.5", standin::validate::Verdict::kFail, {"one"}},
      {"end input n/a 0.5",
       standin::validate::Verdict::kNotApplicable,
       {"one"}},
      {"end input blocked 0", standin::validate::Verdict::kBlocked, {"one"}},
      {"end input passed 0.5",
       standin::validate::Verdict::kFail,
       {"the check process ended it with a verdict this validator does not "
        "know: \"end input passed 0.5\"",
        "one"}},
      {"end input",
       standin::validate::Verdict::kFail,
       {"the check process ended it with a verdict this validator does not "
        "know: \"end input\"",
        "one"}},
  };
  for (const auto& c : cases) {
    std::istringstream lines(std::string("begin input\nphase keys\ndetail "
                                         "one\nmissing KX9COM.pbm\n") +
                             c.end + "\r\n");
    const standin::validate::ChildLog log =
        standin::validate::ReadChildLog(lines);
    ASSERT_EQ(log.finished.size(), 1u) << c.end;
    const standin::validate::CheckResult& result = log.finished.front();
    EXPECT_EQ(result.check, "input") << c.end;
    EXPECT_EQ(result.verdict, c.verdict) << c.end;
    EXPECT_EQ(result.details, c.details) << c.end;
    EXPECT_EQ(result.missingFiles, std::vector<std::string>{"KX9COM.pbm"})
        << c.end;
    EXPECT_EQ(log.begun, "") << c.end;
    EXPECT_EQ(log.begins, 1) << c.end;
  }
}

TEST(ChildLogTest, KeepsACheckThatDidNotEndWithItsPhaseAndCrash) {
  std::istringstream lines(
      "begin exports\nend exports pass 0.1\nbegin init\nphase start-up\n"
      "crash SIGSEGV at address 0x00000010\ncall DLLInit\n");
  const standin::validate::ChildLog log =
      standin::validate::ReadChildLog(lines);
  ASSERT_EQ(log.finished.size(), 1u);
  EXPECT_EQ(log.finished.front().check, "exports");
  EXPECT_EQ(log.begun, "init");
  EXPECT_EQ(log.phase, "start-up");
  EXPECT_EQ(log.crash, "SIGSEGV at address 0x00000010 during DLLInit");
  EXPECT_EQ(log.begins, 2);
}

// A check runs after every check it needs, so that their failure blocks it;
// and a name finds its own check.
TEST(CatalogueTest, PutsEveryCheckAfterThoseItNeeds) {
  const auto& checks = standin::validate::Catalogue();
  ASSERT_FALSE(checks.empty());
  for (size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(standin::validate::FindCheck(checks[i].id), &checks[i]);
    for (const char* need : checks[i].needs) {
      const standin::validate::CheckInfo* needed =
          standin::validate::FindCheck(need);
      ASSERT_NE(needed, nullptr) << checks[i].id << " needs " << need;
      EXPECT_LT(needed - checks.data(), static_cast<std::ptrdiff_t>(i))
          << checks[i].id << " runs before " << need;
    }
  }
}

// However much a child wrote to its standard error, only a bounded tail of
// it is read to quote its last lines; a line cut by the tail's start is not
// quoted.
TEST(ErrorTailTest, QuotesTheLastLinesFromABoundedTail) {
  const ScratchFolder scratch;
  const std::string flood(200, 'x');
  std::string many;
  for (int i = 0; many.size() < 8 * standin::validate::kErrorTailBytes; ++i) {
    many += flood + std::to_string(i) + "\n";
  }
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } rows[] = {
      {"empty", "", {}},
      {"few", "one\r\n\ntwo\n", {"one", "two"}},
      {"unterminated", "a\nb\nc\nd", {"b", "c", "d"}},
      {"flood", many + "last words\n\n", {}},
      {"one long line",
       std::string(3 * standin::validate::kErrorTailBytes, 'y'),
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    scratch.Write(row.name, row.bytes);
    const standin::validate::ErrorTail tail =
        standin::validate::ReadErrorTail(scratch.PathTo(row.name));
    EXPECT_LE(tail.bytesRead, standin::validate::kErrorTailBytes);
    EXPECT_EQ(tail.bytesRead,
              std::min(row.bytes.size(), standin::validate::kErrorTailBytes));
    if (std::string(row.name) == "flood") {
      ASSERT_EQ(tail.lines.size(), 3u);
      EXPECT_EQ(tail.lines.back(), "last words");
      EXPECT_EQ(tail.lines[0].substr(0, flood.size()), flood);
    } else {
      EXPECT_EQ(tail.lines, row.lines);
    }
  }
  EXPECT_TRUE(
      standin::validate::ReadErrorTail(scratch.PathTo("none")).lines.empty());
}

// A plug-in's file name or output need not be UTF-8, nor free of control
// characters: the JSON report still parses, with U+FFFD for broken bytes,
// and the JUnit report holds only what XML 1.0 allows.
TEST(ReportsTest, TextThatIsNotUtf8StillMakesWellFormedReports) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string inXml;
  } rows[] = {
      {"caf\xE9", "caf" + replacement},
      {"\xC3\xA9t\xC3\xA9 <&>", "\xC3\xA9t\xC3\xA9 &lt;&amp;&gt;"},
      {"bell\x07 esc\x1B cr\r",
       "bell" + replacement + " esc" + replacement + " cr" + replacement},
      {"cut \xE2\x82", "cut " + replacement + replacement},
      {"overlong \xC0\xAF", "overlong " + replacement + replacement},
      {"surrogate \xED\xA0\x80",
       "surrogate " + replacement + replacement + replacement},
      {"not a character \xEF\xBF\xBE",
       "not a character " + replacement + replacement + replacement},
      {"emoji \xF0\x9F\x9B\xA9 tab\there", "emoji \xF0\x9F\x9B\xA9 tab\there"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    standin::validate::PluginReport report;
    report.target = {row.text, "/m/" + row.text + ".so"};
    standin::validate::CheckResult failed;
    failed.check = "init";
    failed.verdict = standin::validate::Verdict::kFail;
    failed.details = {row.text, "  " + row.text};
    report.results.push_back(failed);

    std::ostringstream json;
    standin::validate::WriteJson(json, {report});
    const nlohmann::json document =
        nlohmann::json::parse(json.str(), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json.str();
    EXPECT_EQ(document["plugins"][0]["checks"][0]["result"], "fail");

    std::ostringstream junit;
    standin::validate::WriteJunit(junit, {report});
    const std::string xml = junit.str();
    EXPECT_NE(xml.find("<testsuite name=\"" + row.inXml + "\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<failure message=\"" + row.inXml + "\">" + row.inXml +
                       "\n  " + row.inXml + "</failure>"),
              std::string::npos)
        << xml;
  }
}

// Each report tells every verdict apart (a skipped JUnit case says whether
// it did not apply or was blocked), carries each check's description, its
// measured seconds and the plug-in's notes, and ends no line in a blank,
// whatever the plug-in wrote.
TEST(ReportsTest, TellVerdictsApartWithDescriptionsNotesAndSeconds) {
  standin::validate::PluginReport report;
  report.target = {"dial", "/m/dial.so"};
  report.notes = {"data folder missing: dial opens KX9COM.pbm "};
  const struct {
    const char* check;
    standin::validate::Verdict verdict;
    std::vector<std::string> details;
    double seconds;
    const char* text;   // its line of the text report
    const char* junit;  // what its JUnit case holds after the description
    const char* json;   // its "result" in the JSON report
  } rows[] = {
      {"exports",
       standin::validate::Verdict::kPass,
       {},
       0.25,
       "  pass    exports\n",
       "    </testcase>",
       "pass"},
      {"init",
       standin::validate::Verdict::kFail,
       {"LoadBitmap(KX9COM.pbm): no such file  ", "  quoted\t"},
       1.5,
       "  fail    init                LoadBitmap(KX9COM.pbm): no such file\n"
       "                                quoted\n",
       "      <failure message=\"LoadBitmap(KX9COM.pbm): no such file\">"
       "LoadBitmap(KX9COM.pbm): no such file\n  quoted</failure>",
       "fail"},
      {"input",
       standin::validate::Verdict::kNotApplicable,
       {"no key or click callback"},
       0.000012,
       "  n/a     input               no key or click callback\n",
       "      <skipped message=\"not applicable: no key or click callback\"/>",
       "n/a"},
      {"reload",
       standin::validate::Verdict::kBlocked,
       {"needs init, which failed"},
       0,
       "  blocked reload              needs init, which failed\n",
       "      <skipped message=\"blocked: needs init, which failed\"/>",
       "blocked"},
  };
  for (const auto& row : rows) {
    standin::validate::CheckResult result;
    result.check = row.check;
    result.verdict = row.verdict;
    result.details = row.details;
    result.seconds = row.seconds;
    report.results.push_back(result);
  }
  std::ostringstream text, json, junit;
  standin::validate::WriteText(text, {report});
  standin::validate::WriteJson(json, {report});
  standin::validate::WriteJunit(junit, {report});
  for (const std::string& written : {text.str(), json.str(), junit.str()}) {
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t'))
          << "\"" << line << "\"";
    }
  }
  EXPECT_NE(text.str().find("dial (/m/dial.so)\n  note: data folder missing: "
                            "dial opens KX9COM.pbm\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("1 passed, 1 failed, 1 not applicable, 1 blocked"),
            std::string::npos)
      << text.str();
  const nlohmann::json document = nlohmann::json::parse(json.str());
  const nlohmann::json& plugin = document["plugins"][0];
  EXPECT_EQ(plugin["notes"][0], "data folder missing: dial opens KX9COM.pbm");
  EXPECT_EQ(plugin["blocked"], 1);
  EXPECT_EQ(plugin["notApplicable"], 1);
  EXPECT_EQ(document["blocked"], 1);
  EXPECT_NE(junit.str().find("<system-out>data folder missing: dial opens "
                             "KX9COM.pbm</system-out>"),
            std::string::npos)
      << junit.str();
  EXPECT_NE(junit.str().find("skipped=\"2\""), std::string::npos);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.check);
    const std::string description =
        standin::validate::FindCheck(row.check)->summary;
    EXPECT_NE(text.str().find(row.text), std::string::npos) << text.str();
    const nlohmann::json& check = plugin["checks"][i];
    EXPECT_EQ(check["result"], row.json);
    EXPECT_EQ(check["description"], description);
    EXPECT_EQ(check["seconds"], row.seconds);
    std::ostringstream time;
    time << std::fixed << std::setprecision(3) << row.seconds;
    EXPECT_NE(junit.str().find(
                  "<testcase classname=\"dial\" name=\"" +
                  std::string(row.check) + "\" time=\"" + time.str() +
                  "\">\n      <properties>\n        <property "
                  "name=\"description\" value=\"" +
                  description + "\"/>\n      </properties>\n" + row.junit),
              std::string::npos)
        << junit.str();
  }
}

// Each child's scratch folder is new and made for it alone: a name planted
// in the temporary folder beforehand is never used.
TEST(ScratchFolderTest, EachIsNewAndNeverAPlantedOne) {
  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string folder, why;
    ASSERT_TRUE(standin::NewPrivateFolder("standin-validate-", &folder, &why))
        << why;
    EXPECT_TRUE(made.insert(folder).second) << folder << " made twice";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << folder;
    EXPECT_TRUE(fs::is_empty(folder)) << folder;
#if !defined(_WIN32)
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
#endif
  }
  for (const std::string& folder : made) fs::remove(folder);
}

#if !defined(_WIN32)
// Whether a process of that id is gone (or only waits to be reaped by
// whoever adopted it).
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 &&
         line[close + 2] == 'Z';
}
#endif

// What a check child starts in turn ends with it, whether it ends by itself
// or is killed for its time.
TEST(ChildProcessTest, WhatTheChildStartsEndsWithIt) {
#if defined(_WIN32)
  GTEST_SKIP() << "proven with a shell's background process on Linux";
#else
  const struct {
    const char* name;
    const char* script;
    bool killed;
  } rows[] = {
      {"ends", "sleep 300 & echo $! > left.pid", false},
      {"killed", "sleep 300 & echo $! > left.pid; sleep 300", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchFolder scratch;
    standin::ChildProcess child;
    std::string why;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", row.script},
                            scratch.Path().string(),
                            scratch.PathTo("stderr.txt"), &why))
        << why;
    pid_t left = 0;
    if (row.killed) {
      while (left == 0 && !child.WaitFor(10)) {
        std::ifstream(scratch.PathTo("left.pid")) >> left;
      }
      ASSERT_GT(left, 0);
      child.Kill();
    } else {
      ASSERT_TRUE(child.WaitFor(60000));
      EXPECT_TRUE(child.ExitedCleanly()) << child.EndText();
      std::ifstream(scratch.PathTo("left.pid")) >> left;
      ASSERT_GT(left, 0);
    }
    // Adopted and reaped by another process, it may show for a moment.
    for (int i = 0; i < 500 && !Gone(left); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Gone(left)) << "process " << left << " outlived the child";
    if (!Gone(left)) kill(left, SIGKILL);
  }
#endif
}

// Whether the process of that id has ended within a few seconds, killing
// it if not, so that no test leaves it behind.
bool EndsSoon(long id) {
#if defined(_WIN32)
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(id));
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 1);
  CloseHandle(process);
  return ended;
#else
  const pid_t pid = static_cast<pid_t>(id);
  // Adopted and reaped by another process, it may show for a moment.
  for (int i = 0; i < 500 && !Gone(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Gone(pid)) return true;
  kill(pid, SIGKILL);
  return false;
#endif
}

// Nothing the child starts outlives it, wherever that goes: into a session
// of its own, orphaned there, out of the job or into a process group of
// its own; whether the child ends by itself or is killed for its time.
// Where the child ends before what it started, that is handed to this
// process when it adopts orphans, as the validator does; the tree of a
// child killed is found without that.
TEST(ChildProcessTest, NothingTheChildStartsEscapesIt) {
  const struct {
    const char* way;
    bool killed;
    bool adopting;
  } rows[] = {
#if defined(_WIN32)
    {"job", false, false},
    {"job", true, false},
    {"breakaway", false, false},
    {"breakaway", true, false},
    {"new-group", false, false},
    {"new-group", true, false},
#else
    {"group", false, false},
    {"group", true, false},
    {"session", false, true},
    {"session", true, true},
    {"session", true, false},
    {"orphan", false, true},
    {"orphan", true, true},
#endif
  };
  std::string unproven;
  for (const auto& row : rows) {
    const std::string name = std::string(row.way) +
                             (row.killed ? ", killed" : ", ends") +
                             (row.adopting ? ", adopting" : "");
    SCOPED_TRACE(name);
    if (!standin::AdoptOrphans(row.adopting) && row.adopting) {
      unproven += "; " + name;
      continue;
    }
    const ScratchFolder scratch;
    const std::string noted = scratch.PathTo("left.txt");
    standin::ChildProcess child;
    std::string why;
    ASSERT_TRUE(child.Start(
        KX9_PROCESS_LEAVER, {row.way, noted, row.killed ? "wait" : "end"},
        scratch.Path().string(), scratch.PathTo("stderr.txt"), &why))
        << why;
    long left = 0;
    std::string how;
    const auto readNote = [&] {
      std::ifstream note(noted);
      note >> left;
      std::getline(note, how);
    };
    if (row.killed) {
      while (left == 0 && !child.WaitFor(10)) readNote();
      ASSERT_GT(left, 0) << child.EndText();
      child.Kill();
    } else {
      ASSERT_TRUE(child.WaitFor(60000));
      EXPECT_TRUE(child.ExitedCleanly()) << child.EndText();
      readNote();
      ASSERT_GT(left, 0);
    }
    EXPECT_TRUE(EndsSoon(left))
        << "process " << left << how << " outlived the child";
  }
  standin::AdoptOrphans(false);
  if (!unproven.empty()) {
    GTEST_SKIP() << "this system hands no orphan to this process (as under "
                    "an emulator that lacks it); not proven: "
                 << unproven.substr(2);
  }
}

// The command a failed check's advice gives to rerun it reaches the
// program word for word, whatever the words hold.
TEST(ShellWordTest, TheShellReadsEachWordBack) {
#if defined(_WIN32)
  GTEST_SKIP() << "proven with sh on Linux";
#else
  const char* const words[] = {
      "plain-word_1.2",      "two words", "it's",        "",
      "/tmp/a b/c",          "$HOME",     "back\\slash", "semi;colon",
      "quote\"d and 'both'", "*",         "new\nline",
  };
  const ScratchFolder scratch;
  for (const std::string word : words) {
    SCOPED_TRACE(word);
    standin::ChildProcess child;
    std::string why;
    ASSERT_TRUE(child.Start(
        "/bin/sh", {"-c", "printf %s " + standin::ShellWord(word) + " > out"},
        scratch.Path().string(), scratch.PathTo("stderr.txt"), &why))
        << why;
    ASSERT_TRUE(child.WaitFor(60000));
    EXPECT_TRUE(child.ExitedCleanly()) << child.EndText();
    std::ifstream out(scratch.PathTo("out"), std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(out)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(read, word);
  }
#endif
}

}  // namespace
