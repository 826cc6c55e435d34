/*
 * Brings a trial up for a check and turns what the host noted into findings, one failure for each
 * step error or held block, with the caller's lead in front.
 */
#include "check_support.h"

namespace standin::validate {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

bool Started(Trial& trial, Findings& findings) {
  std::string why;
  if (!trial.Load(&why)) {
    findings.NotApplicable("does not load: " + why);
    return false;
  }
  if (!trial.Start(&why)) {
    findings.NotApplicable(why);
    return false;
  }
  return true;
}

void FailEach(Findings& findings, const std::vector<StepError>& errors,
              const std::string& lead) {
  for (const StepError& error : errors) {
    // A bad free names the call it came in itself.
    const bool placed =
        error.report == standin::ReportKind::kBadFree && !error.call.empty();
    // With lead "L: ", an error "x" in step DllReset reads "L: x (during DllReset)". A bad free
    // without a call name gets its step too.
    findings.Fail(lead + error.text +
                  (placed ? "" : " (during " + error.step + ")"));
  }
}

void FailHeld(Findings& findings, const std::vector<standin::LiveBlock>& held,
              const std::string& lead) {
  for (const standin::LiveBlock& block : held) {
    findings.Fail(lead + standin::DescribeBlock(block));
  }
}

}  // namespace standin::validate
