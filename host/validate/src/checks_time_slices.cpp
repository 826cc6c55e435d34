// Time slices: a life cycle without a host error, no allocation once warm,
// and no hang when no "getd" is answered.
#include <sstream>
#include <string>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"

namespace standin::validate {

namespace {

// Drives a plug-in through time slices in three ways: a normal life cycle, slices of very
// different lengths counted for allocations, and a life cycle in which its queries get no answer.
// The two life-cycle checks differ only in how the Trial treats queries, and both report the host
// errors it recorded. The allocation check creates its objects and calls the slices itself,
// because it must read the request log between rounds.
void CheckTimeSlices(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  NotePhase("a life cycle of 40 frames of 0.05 s");
  if (!trial.LifeCycle(&why, 40)) return findings.NotApplicable(why);
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

const CheckInfo kTimeSlicesCheck = {
    "time-slices",
    "a life cycle of 40 frames of 0.05 s with every \"getd\" answered "
    "runs without a host error",
    {"init"},
    &CheckTimeSlices};

void CheckSliceAllocations(const Target& target, const Settings& settings,
                           Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  trial.CreateObjects(2);
  trial.ResetObjects();
  // Either kind of slice is enough to go on: objects to slice or a DllTimeSlice callback.
  if (trial.Objects().empty() && !trial.Implements(kDllTimeSlice)) {
    return findings.NotApplicable("has no time slices");
  }
  // This must stay a reference, because its size is read before and after the slices. A copy would
  // not grow, and no allocation would be noticed.
  const std::vector<size_t>& requests = trial.Host().Memory().Requests();
  for (float seconds : {1e-6f, 1e-3f, 0.05f, 1.0f, 60.0f}) {
    std::ostringstream step;
    step << seconds << " s";
    NotePhase(("time slices of " + step.str()).c_str());
    // The warm-up is repeated for each length, so buffers taken on first meeting a new length are
    // not counted against it.
    trial.Slices(5, seconds);  // warm-up
    // Object and library slices are measured apart, so the finding can name the callback that
    // allocated.
    for (bool library : {false, true}) {
      const size_t before = requests.size();
      library ? trial.LibrarySlices(20, seconds)
              : trial.ObjectSlices(20, seconds);
      // The old size is the index of the first new request: 12 before and 14 after gives 2
      // allocations, with the size of entry 12 quoted.
      if (requests.size() != before) {
        findings.Fail(
            std::to_string(requests.size() - before) + " allocation(s) in 20 " +
            (library ? "DllTimeSlice" : "ObjectTimeSlice") + " rounds of " +
            step.str() + " after warm-up, the first " +
            std::to_string(requests[before]) + " byte(s)");
      }
    }
  }
  trial.DestroyObjects();
  trial.Kill();
}

const CheckInfo kSliceAllocationsCheck = {
    "slice-allocations",
    "after warm-up, time slices of 1 us, 1 ms, 0.05 s, 1 s and 60 s "
    "allocate no host memory",
    {"time-slices"},
    &CheckSliceAllocations};

void CheckUnansweredQueries(const Target& target, const Settings& settings,
                            Findings& findings) {
  Trial trial(target, settings, Queries::kUnanswered);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  NotePhase("40 frames of 0.05 s with no \"getd\" answered");
  if (!trial.LifeCycle(&why, 40)) return findings.NotApplicable(why);
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

const CheckInfo kUnansweredQueriesCheck = {
    "unanswered-queries",
    "a life cycle in which no \"getd\" is answered runs without a hang or "
    "a host error",
    {"time-slices"},
    &CheckUnansweredQueries};

}  // namespace

std::vector<CheckInfo> TimeSliceChecks() {
  return {kTimeSlicesCheck, kSliceAllocationsCheck, kUnansweredQueriesCheck};
}

}  // namespace standin::validate
