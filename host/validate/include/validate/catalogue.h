// The conformance checks that hold for any plug-in of this host, and what a
// check concludes.
#pragma once

#include <string>
#include <vector>

namespace standin::validate {

// A check that does not apply (a plug-in without keys has no input to
// check) is told apart from one a failed check it needs left unjudged.
enum class Verdict { kPass, kFail, kNotApplicable, kBlocked };

// "pass", "fail", "n/a", "blocked".
const char* VerdictText(Verdict verdict);
// The verdict VerdictText gives that text; false for any other text.
bool VerdictFromText(const std::string& text, Verdict* verdict);

// The plug-in under validation.
struct Target {
  std::string name;  // the file's name without folder or extension
  std::string path;  // the library file
};

// What every check of one run shares.
struct Settings {
  // Where the plug-in's relative file names (streams, bitmaps) are found.
  std::string dataFolder = ".";
  // Seed of the random keys and clicks.
  unsigned seed = 1;
};

struct CheckResult {
  std::string check;
  Verdict verdict = Verdict::kPass;
  // Why it failed, does not apply or is blocked; one line each.
  std::vector<std::string> details;
  // How long it ran, measured around the check alone.
  double seconds = 0;
  // Files the plug-in named (streams, bitmaps, sounds) that are not in the
  // data folder, as it named them.
  std::vector<std::string> missingFiles;
};

// What a check's body reports while it runs.
class Findings {
 public:
  void Fail(std::string text) { failures_.push_back(std::move(text)); }
  void NotApplicable(std::string why) { notApplicable_ = std::move(why); }
  bool Failed() const { return !failures_.empty(); }
  CheckResult Result(const std::string& check) const;

 private:
  std::vector<std::string> failures_;
  std::string notApplicable_;
};

struct CheckInfo {
  const char* id;
  // What a plug-in must do to pass, in one sentence.
  const char* summary;
  // Checks whose failure leaves this one nothing to judge (a crash in a
  // time slice ends every later check that runs slices).
  std::vector<const char*> needs;
  void (*run)(const Target& target, const Settings& settings,
              Findings& findings);
};

// Every check, in the order they run.
const std::vector<CheckInfo>& Catalogue();
const CheckInfo* FindCheck(const std::string& id);

// Why `check` cannot be judged given the results so far: the first check it
// needs that failed or was blocked; "" when it can run.
std::string Blocker(const CheckInfo& check,
                    const std::vector<CheckResult>& earlier);

// Runs one check in this process. A crash or hang ends the process: run it
// in a child (RunChecksInChild) to survive that.
CheckResult RunCheck(const CheckInfo& check, const Target& target,
                     const Settings& settings);

}  // namespace standin::validate
