// What the checks' bodies share: starting a trial and turning what the host
// noted into findings.
#pragma once

#include <string>
#include <vector>

#include "trial.h"
#include "validate/catalogue.h"

namespace standin::validate {

std::string Quote(const std::string& text);

// Loads and starts a trial; on failure the check does not apply (the
// exports or init check says why).
bool Started(Trial& trial, Findings& findings);

// One failure per error, placed in its step unless its text names a call.
void FailEach(Findings& findings, const std::vector<StepError>& errors,
              const std::string& lead = "");

// One failure per block, after `lead`.
void FailHeld(Findings& findings, const std::vector<standin::LiveBlock>& held,
              const std::string& lead);

}  // namespace standin::validate
