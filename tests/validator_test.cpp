// The validator's own parts that need no plug-in: the command line that
// starts a check child, the parent's reading of what the child wrote, and the
// catalogue's order. Its checks are proven on the broken plug-ins by the
// validate_* tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "validate/catalogue.h"
#include "validate/child_command.h"
#include "validate/child_log.h"

namespace {

using validate::ChildCommandLine;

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
        validate::WriteChildCommand(written);
    EXPECT_TRUE(validate::IsChildCommand(arguments));
    ChildCommandLine read;
    std::string why;
    ASSERT_TRUE(validate::ParseChildCommand(arguments, &read, &why)) << why;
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
  const std::vector<std::string> whole = validate::WriteChildCommand(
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
    EXPECT_FALSE(validate::ParseChildCommand(c.arguments, &read, &why))
        << c.why;
    EXPECT_EQ(why, c.why);
  }
  EXPECT_FALSE(validate::IsChildCommand({"--list"}));
  EXPECT_FALSE(validate::IsChildCommand({}));
}

TEST(ChildLogTest, ReadsEachVerdictAndFailsAnUnknownOne) {
  const struct {
    const char* end;
    validate::Verdict verdict;
    bool blocked;
    std::vector<std::string> details;
  } cases[] = {
      {"end input pass 0.5", validate::Verdict::kPass, false, {"one"}},
      {"end input fail 0.5", validate::Verdict::kFail, false, {"one"}},
      {"end input n/a 0.5", validate::Verdict::kNotApplicable, false, {"one"}},
      {"end input blocked 0", validate::Verdict::kNotApplicable, true, {"one"}},
      {"end input passed 0.5",
       validate::Verdict::kFail,
       false,
       {"the check process ended it with a verdict this validator does not "
        "know: \"end input passed 0.5\"",
        "one"}},
      {"end input",
       validate::Verdict::kFail,
       false,
       {"the check process ended it with a verdict this validator does not "
        "know: \"end input\"",
        "one"}},
  };
  for (const auto& c : cases) {
    std::istringstream lines(std::string("begin input\nphase keys\ndetail "
                                         "one\n") +
                             c.end + "\r\n");
    const validate::ChildLog log = validate::ReadChildLog(lines);
    ASSERT_EQ(log.finished.size(), 1u) << c.end;
    const validate::CheckResult& result = log.finished.front();
    EXPECT_EQ(result.check, "input") << c.end;
    EXPECT_EQ(result.verdict, c.verdict) << c.end;
    EXPECT_EQ(result.blocked, c.blocked) << c.end;
    EXPECT_EQ(result.details, c.details) << c.end;
    EXPECT_EQ(log.begun, "") << c.end;
    EXPECT_EQ(log.begins, 1) << c.end;
  }
}

TEST(ChildLogTest, KeepsACheckThatDidNotEndWithItsPhaseAndCrash) {
  std::istringstream lines(
      "begin exports\nend exports pass 0.1\nbegin init\nphase start-up\n"
      "crash SIGSEGV\ncall DLLInit\n");
  const validate::ChildLog log = validate::ReadChildLog(lines);
  ASSERT_EQ(log.finished.size(), 1u);
  EXPECT_EQ(log.finished.front().check, "exports");
  EXPECT_EQ(log.begun, "init");
  EXPECT_EQ(log.phase, "start-up");
  EXPECT_EQ(log.crash, "SIGSEGV during DLLInit");
  EXPECT_EQ(log.begins, 2);
}

// A check runs after every check it needs, so that their failure blocks it;
// and a name finds its own check.
TEST(CatalogueTest, PutsEveryCheckAfterThoseItNeeds) {
  const auto& checks = validate::Catalogue();
  ASSERT_FALSE(checks.empty());
  for (size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(validate::FindCheck(checks[i].id), &checks[i]);
    for (const char* need : checks[i].needs) {
      const validate::CheckInfo* needed = validate::FindCheck(need);
      ASSERT_NE(needed, nullptr) << checks[i].id << " needs " << need;
      EXPECT_LT(needed - checks.data(), static_cast<std::ptrdiff_t>(i))
          << checks[i].id << " runs before " << need;
    }
  }
}

}  // namespace
