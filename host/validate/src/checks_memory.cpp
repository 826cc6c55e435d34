// Host memory: what objects and DLLKill leave behind, memory that arrives
// dirty, and allocations that fail.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"
#include "standin/data_bus.h"
#include "standin/tag_text.h"

namespace standin::validate {

namespace {

using standin::TagText;

// Runs two rounds of objects, three and then two, and compares the host's blocks with those held
// before the first. What the plug-in took while starting is not counted against it.
void CheckObjectMemory(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  Tag family, type;
  if (!trial.Registered(&family, &type) || !trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("creates no objects");
  }
  std::vector<size_t> before;
  for (const auto& block : trial.HeldBlocks()) before.push_back(block.serial);
  // Bad frees from start-up are skipped by count: with 2 before and 5 at the end, the last 3 are
  // reported.
  const size_t badFreesBefore = trial.ErrorsOf(StepError::kBadFree).size();
  // Destroyed last-first, then first-first.
  trial.CreateObjects(3);
  trial.ResetObjects();
  trial.DestroyObjects();
  trial.CreateObjects(2);
  trial.ResetObjects();
  // The second reset exposes a plug-in that takes new memory at each reset without freeing what
  // the previous one took.
  trial.ResetObjects();
  std::vector<HostObject*> objects = trial.Objects();
  // Goes to the host directly, to destroy in list order rather than in the order DestroyObjects
  // uses.
  for (HostObject* object : objects) {
    trial.Step("ObjectDestroy", [&] { trial.Host().DestroyObject(object); });
  }
  std::vector<standin::LiveBlock> leaked;
  for (const auto& block : trial.HeldBlocks()) {
    if (std::find(before.begin(), before.end(), block.serial) == before.end()) {
      leaked.push_back(block);
    }
  }
  FailHeld(findings, leaked, "still held after its objects were destroyed: ");
  const auto badFrees = trial.ErrorsOf(StepError::kBadFree);
  FailEach(findings, std::vector<StepError>(
                         badFrees.begin() + static_cast<long>(badFreesBefore),
                         badFrees.end()));
}

const CheckInfo kObjectMemoryCheck = {
    "object-memory",
    "creating, resetting and destroying objects leaves host memory as it "
    "was, and frees only live blocks",
    {"init"},
    &CheckObjectMemory};

// What the plug-in did, to compare two runs: every service call and every
// message with all its bytes.
std::vector<std::string> Behaviour(Trial& trial) {
  // All calls come first and all messages after them, so a change in how the two interleave is not
  // seen as a difference.
  std::vector<std::string> seen;
  for (const standin::ServiceCall& call : trial.Host().Calls()) {
    seen.push_back(call.Text());
  }
  for (const standin::RecordedMessage& message :
       trial.Host().Bus().Messages()) {
    const DataMessage record = message.Message();
    std::ostringstream text;
    text << TagText(record.id) << " " << TagText(record.dataTag) << " "
         << TagText(record.dataType) << " " << TagText(record.receiver)
         << ", value bytes";
    // The bytes are written as numbers, 0xA5 as 165, whatever type the message declares, so bytes
    // the plug-in left unset show up in the comparison. Without int the stream would print
    // characters.
    for (uint8_t byte : record.value) text << " " << int{byte};
    seen.push_back(text.str());
  }
  return seen;
}

// Plays the same life cycle twice, each in a trial of its own, with nothing changed but the fill
// of new memory. Any difference in behaviour then comes from reading that fill.
void CheckDirtyMemory(const Target& target, const Settings& settings,
                      Findings& findings) {
  std::vector<std::string> runs[2];
  size_t allocations[2] = {0, 0};
  const uint8_t fills[2] = {0x00, standin::HostMemory::kFreshFill};
  for (int run = 0; run < 2; ++run) {
    Trial trial(target, settings);
    std::string why;
    if (!trial.Load(&why)) return findings.NotApplicable(why);
    // Has to be set before LifeCycle, whose allocations are the ones compared.
    trial.Host().Memory().SetFreshFill(fills[run]);
    if (!trial.LifeCycle(&why, 20)) return findings.NotApplicable(why);
    runs[run] = Behaviour(trial);
    allocations[run] = trial.AllocationCount();
  }
  // Without an allocation in either run the fill reached nothing, and equal behaviour would prove
  // nothing.
  if (allocations[0] == 0 && allocations[1] == 0) {
    return findings.NotApplicable("takes no host memory");
  }
  const auto& clean = runs[0];
  const auto& dirty = runs[1];
  const size_t common = std::min(clean.size(), dirty.size());
  for (size_t i = 0; i < common; ++i) {
    // Only the first difference is reported, since later ones may merely follow from it. The 0xA5
    // in the messages is written out, not taken from kFreshFill, so the two must change together.
    if (clean[i] != dirty[i]) {
      findings.Fail("with new memory zeroed it did " + Quote(clean[i]) +
                    ", with new memory dirty (0xA5) " + Quote(dirty[i]) +
                    ": it reads memory it never wrote");
      return;
    }
  }
  // Reached only when the shorter run matches the start of the longer one, such as 40 things
  // against the same 40 and 3 more.
  if (clean.size() != dirty.size()) {
    findings.Fail("did " + std::to_string(clean.size()) +
                  " things with new memory zeroed and " +
                  std::to_string(dirty.size()) +
                  " with it dirty (0xA5): it reads memory it never wrote");
  }
}

const CheckInfo kDirtyMemoryCheck = {
    "dirty-memory",
    "the plug-in does the same whether new host memory arrives zeroed or "
    "dirty",
    {"time-slices"},
    &CheckDirtyMemory};

// Takes no baseline, unlike the object check: after Kill every block still held is a failure,
// including those taken while starting. The check creates no objects itself.
void CheckKillMemory(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  standin::StandInHost& host = trial.Host();
  if (trial.Implements(kDllReset)) {
    trial.Step("DllReset", [&] { host.DllReset(trial.Plugin()); });
  }
  trial.LibrarySlices(10, 0.05f);
  trial.Kill();
  FailHeld(findings, trial.HeldBlocks(), "still held after DLLKill: ");
  FailEach(findings, trial.ErrorsOf(StepError::kBadFree));
}

const CheckInfo kKillMemoryCheck = {
    "kill-memory",
    "after DLLKill the plug-in holds no host memory, and it frees only "
    "live blocks",
    {"init"},
    &CheckKillMemory};

// Counts the allocations of an undisturbed life cycle, then repeats it in a new trial for each of
// them, with that one failing.
void CheckFaultInjection(const Target& target, const Settings& settings,
                         Findings& findings) {
  size_t allocations = 0;
  {
    Trial baseline(target, settings);
    std::string why;
    if (!baseline.Load(&why)) return findings.NotApplicable(why);
    if (!baseline.LifeCycle(&why)) return findings.NotApplicable(why);
    allocations = baseline.AllocationCount();
  }
  if (allocations == 0) {
    return findings.NotApplicable("the life cycle takes no host memory");
  }
  constexpr size_t kMostFailures = 100;
  // Allocations count from 1. A life cycle with 7 gets 7 runs; one with 250 gets only the first
  // 100, which bounds the time.
  for (size_t failing = 1; failing <= allocations && failing <= kMostFailures;
       ++failing) {
    const std::string phase = "allocation " + std::to_string(failing) + " of " +
                              std::to_string(allocations) + " failing";
    // Noted before the trial starts, so that a crash can be placed at the allocation that failed.
    NotePhase(phase.c_str());
    Trial trial(target, settings);
    std::string why;
    // Failures from earlier rounds are not lost here, as Findings::Result looks at them first.
    if (!trial.Load(&why)) return findings.NotApplicable(why);
    trial.Host().Memory().FailAllocation(static_cast<int>(failing));
    // A life cycle that stops early is a failure in itself; its held blocks are not examined, and
    // the next allocation is tried.
    if (!trial.LifeCycle(&why)) {
      findings.Fail("with " + phase + ": " + why);
      continue;
    }
    FailHeld(findings, trial.HeldBlocks(), "with " + phase + ", still held: ");
    FailEach(findings, trial.ErrorsOf(StepError::kBadFree),
             "with " + phase + ": ");
    FailEach(findings, trial.ErrorsOf(StepError::kOther),
             "with " + phase + ": ");
  }
}

// A leak or bad free in an ordinary run would turn up again in nearly every round here, so the
// checks that look for those must not have failed.
const CheckInfo kFaultInjectionCheck = {
    "fault-injection",
    "the life cycle with each host allocation failing in turn: no crash, "
    "no leak, no bad free",
    {"time-slices", "object-memory", "kill-memory"},
    &CheckFaultInjection};

}  // namespace

// The order of this list has no effect on the run, as the catalogue sorts by id, but each id must
// appear in its kOrder or the program aborts.
std::vector<CheckInfo> MemoryChecks() {
  return {kObjectMemoryCheck, kDirtyMemoryCheck, kKillMemoryCheck,
          kFaultInjectionCheck};
}

}  // namespace standin::validate
