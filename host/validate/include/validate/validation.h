// A validation run: every selected check of every plug-in, each in a child
// process of this same program with a time limit, so that a crash or a hang
// is that check's failure and the run goes on.
//
// The child reports through a result file, one line at a time as it goes:
//   begin CHECK            a check starts (its time limit starts here)
//   phase TEXT             the stretch of the check now running
//   detail TEXT            one line of the verdict to come
//   end CHECK VERDICT SECONDS   VERDICT: pass, fail, n/a or blocked
//   crash WHAT / call CALL  written by the crash handler as the child dies
#pragma once

#include <string>
#include <vector>

#include "validate/catalogue.h"

namespace validate {

enum class Isolation {
  // A child per check.
  kCheck,
  // A child per plug-in, running its checks in turn, and a new one for the
  // checks after a crash or a hang. Far fewer processes where starting one
  // is slow (Wine under an emulator); module state still starts fresh for
  // every check, as each check loads its own copy of the library.
  kPlugin,
};

struct RunOptions {
  Settings settings;
  std::vector<const CheckInfo*> checks;  // in catalogue order
  Isolation isolation = Isolation::kCheck;
  double timeoutSeconds = 20;  // per check
  std::string program;         // this program, started as the child
};

struct PluginReport {
  Target target;
  std::vector<CheckResult> results;
};

// Runs the checks of one plug-in. False with *error when the validator
// itself could not run them (no child could be started or none answered).
bool ValidatePlugin(const Target& target, const RunOptions& options,
                    PluginReport* report, std::string* error);

// The child's side: runs the checks named, in order, writing the result
// file. Checks named in `failedBefore` count as failed for their
// dependants. Returns the child's exit status.
struct ChildRequest {
  Target target;
  Settings settings;
  std::vector<std::string> checks;
  std::vector<std::string> failedBefore;
  std::string resultFile;
};
int RunChecksAsChild(const ChildRequest& request);

// The arguments that make this program a child for `request` (after the
// word "validate").
std::vector<std::string> ChildArguments(const ChildRequest& request);

}  // namespace validate
