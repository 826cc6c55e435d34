// The catalogue: every topic's checks in the order they run, and what a
// check concludes.
#include "validate/catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "check_topics.h"
#include "trial.h"

namespace standin::validate {

namespace {

// The order the checks run in: the plain matters first, each check after
// those it needs, so that a failure blocks what depends on it.
constexpr const char* kOrder[] = {"exports",
                                  "sdk-version",
                                  "reference-number",
                                  "init",
                                  "identification",
                                  "registration",
                                  "time-slices",
                                  "service-table-copy",
                                  "service-slots",
                                  "foreign-tags",
                                  "object-memory",
                                  "dirty-memory",
                                  "slice-allocations",
                                  "unanswered-queries",
                                  "input",
                                  "kill-memory",
                                  "own-tags",
                                  "fault-injection",
                                  "reload"};

// Collects the rows of all topics and moves them out one by one as kOrder names them, so the two
// lists must match exactly. A new check needs both a row in its topic and an id in kOrder, after
// the ids it needs, since Blocker only sees results that came earlier.
std::vector<CheckInfo> InOrder() {
  std::vector<CheckInfo> rows;
  for (auto topic :
       {StartUpChecks, ServiceTableChecks, ObjectChecks, MemoryChecks,
        TimeSliceChecks, InputChecks, ReloadChecks}) {
    for (CheckInfo& row : topic()) rows.push_back(std::move(row));
  }
  std::vector<CheckInfo> ordered;
  for (const char* id : kOrder) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const CheckInfo& r) {
      return std::string(r.id) == id;
    });
    // Also reached when kOrder names an id twice, because the first match has already taken the
    // row out.
    if (row == rows.end()) {
      std::fprintf(stderr, "standin validate: no check %s in any topic\n", id);
      std::abort();
    }
    ordered.push_back(std::move(*row));
    // Taking the row out makes the final test work: what is left over has no place in the order. A
    // second row with the same id is left over too, as find_if stops at the first.
    rows.erase(row);
  }
  // A check written but left out of the order would silently never run.
  if (!rows.empty()) {
    std::fprintf(stderr,
                 "standin validate: check %s has no place in the order\n",
                 rows.front().id);
    std::abort();
  }
  return ordered;
}

}  // namespace

// VerdictFromText reads these texts back, so each must stay distinct.
const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kNotApplicable:
      return "n/a";
    case Verdict::kBlocked:
      return "blocked";
  }
  // Reached only by a value outside the enumerators; VerdictFromText does not accept this text.
  return "?";
}

// Compares against VerdictText for each verdict in the list, so the two cannot drift apart, but a
// new verdict has to be added to the list as well. Unknown text gives false and leaves *verdict
// untouched.
bool VerdictFromText(const std::string& text, Verdict* verdict) {
  for (Verdict known : {Verdict::kPass, Verdict::kFail, Verdict::kNotApplicable,
                        Verdict::kBlocked}) {
    if (text == VerdictText(known)) {
      *verdict = known;
      return true;
    }
  }
  return false;
}

// Failures outrank a not-applicable reason: a check that noted both has failed, and the reason is
// dropped. With neither, the verdict stays the one a new CheckResult starts with.
CheckResult Findings::Result(const std::string& check) const {
  CheckResult result;
  result.check = check;
  if (!failures_.empty()) {
    result.verdict = Verdict::kFail;
    // A fault seen in every frame is one line, with how often.
    std::vector<std::pair<std::string, int>> counted;
    for (const std::string& failure : failures_) {
      // A linear search keeps the failures in the order they were first seen: A, B, A becomes "A
      // (2 times)" and then "B".
      auto same = std::find_if(
          counted.begin(), counted.end(),
          [&](const auto& entry) { return entry.first == failure; });
      if (same == counted.end()) {
        counted.emplace_back(failure, 1);
      } else {
        ++same->second;
      }
    }
    for (const auto& [text, times] : counted) {
      result.details.push_back(
          times == 1 ? text : text + " (" + std::to_string(times) + " times)");
    }
  } else if (!notApplicable_.empty()) {
    result.verdict = Verdict::kNotApplicable;
    result.details = {notApplicable_};
  }
  return result;
}

// Built once, on the first call, and never changed afterwards, so the pointers from FindCheck stay
// valid for callers to keep.
const std::vector<CheckInfo>& Catalogue() {
  static const std::vector<CheckInfo> checks = InOrder();
  return checks;
}

const CheckInfo* FindCheck(const std::string& id) {
  for (const CheckInfo& check : Catalogue()) {
    if (id == check.id) return &check;
  }
  return nullptr;
}

// Returns the reason for the first need, in the order the check lists them, that failed or was
// itself blocked; an empty string means the check may run. Blocking therefore passes down a chain
// of needs. A need that was not applicable, or has no result in `earlier`, does not block.
std::string Blocker(const CheckInfo& check,
                    const std::vector<CheckResult>& earlier) {
  for (const char* need : check.needs) {
    for (const CheckResult& result : earlier) {
      if (result.check == need && (result.verdict == Verdict::kFail ||
                                   result.verdict == Verdict::kBlocked)) {
        return std::string("needs ") + need + ", which " +
               (result.verdict == Verdict::kFail ? "failed"
                                                 : "could not be judged");
      }
    }
  }
  return "";
}

CheckResult RunCheck(const CheckInfo& check, const Target& target,
                     const Settings& settings) {
  const auto start = std::chrono::steady_clock::now();
  // The return value is dropped on purpose: it clears out names left from before, so that the call
  // after the run reports this check's files alone.
  TakeMissingFiles();
  Findings findings;
  check.run(target, settings, findings);
  CheckResult result = findings.Result(check.id);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  result.missingFiles = TakeMissingFiles();
  // Comes after the run, when a trial local to the check's body has already been destroyed and no
  // longer uses its copy.
  RemoveLibraryCopies();
  return result;
}

}  // namespace standin::validate
