// Reload: a second load of the library in the same process.
#include <set>
#include <string>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"

namespace standin::validate {

namespace {

// Runs a full life cycle, reloads the library within the same Trial, runs the life cycle again and
// reports only what got worse. The Trial's error list carries on across the reload, so the first
// life's errors, held blocks and registered type must be noted before Reload is called.
void CheckReload(const Target& target, const Settings& settings,
                 Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  NotePhase("the first life");
  if (!trial.LifeCycle(&why)) return findings.NotApplicable(why);
  // Only what goes wrong the second time and not the first is reload's
  // matter; other checks judge the first life.
  std::multiset<std::string> firstErrors;
  for (const StepError& error : trial.Errors()) firstErrors.insert(error.text);
  const size_t firstHeld = trial.HeldBlocks().size();
  const size_t firstErrorCount = trial.Errors().size();
  Tag firstFamily = 0, firstType = 0;
  const bool firstRegistered = trial.Registered(&firstFamily, &firstType);
  NotePhase("unloaded and loaded again");
  if (!trial.Reload(&why)) {
    return findings.Fail("does not load a second time: " + why);
  }
  if (!trial.LifeCycle(&why)) {
    return findings.Fail("the second time: " + why);
  }
  Tag family = 0, type = 0;
  // Both pairs of tags start at zero, so two lives that register nothing and leave the tags alone
  // compare as equal.
  if (trial.Registered(&family, &type) != firstRegistered ||
      family != firstFamily || type != firstType) {
    findings.Fail("the second time it registered another type");
  }
  std::vector<StepError> newErrors;
  const std::vector<StepError> second(
      trial.Errors().begin() + static_cast<long>(firstErrorCount),
      trial.Errors().end());
  for (const StepError& error : second) {
    auto found = firstErrors.find(error.text);
    if (found != firstErrors.end()) {
      // Erasing by iterator removes one copy, where erasing by value would remove all equal ones.
      // An error seen twice in the first life and three times in the second thus leaves one new
      // error.
      firstErrors.erase(found);
    } else {
      newErrors.push_back(error);
    }
  }
  FailEach(findings, newErrors, "the second time: ");
  const auto held = trial.HeldBlocks();
  // Only growth counts: with 2 blocks held after the first life, 2 after the second pass. With 3,
  // the whole list is reported, as the counts do not tell which block is the extra one.
  if (held.size() > firstHeld) {
    FailHeld(findings, held, "the second time, still held after DLLKill: ");
  }
}

const CheckInfo kReloadCheck = {
    "reload",
    "unloaded and loaded again in the same process, it starts, runs and "
    "ends as the first time",
    {"time-slices", "object-memory", "kill-memory"},
    &CheckReload};

}  // namespace

std::vector<CheckInfo> ReloadChecks() { return {kReloadCheck}; }

}  // namespace standin::validate
