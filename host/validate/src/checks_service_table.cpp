// The service table: the plug-in works from its own copy and calls only
// the slots the host provides.
#include <array>
#include <string>
#include <utility>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"
#include "standin/code_names.h"

namespace standin::validate {

namespace {

std::vector<std::string> poisonCalls;

void NotePoisonCall(int slot) {
  poisonCalls.push_back("service " + standin::SlotText(slot) +
                        (slots::ServiceName(slot) ? ", called" : " called") +
                        " through the host's table after "
                        "DLLInitPrivate had returned (during " +
                        CurrentCall() + ")");
}

// One of these per slot: each only says which slot it is, so that the
// hundreds of them cost the compiler little.
template <int Slot>
intptr_t Poison() {
  NotePoisonCall(Slot);
  return 0;
}

// A pack expansion rather than a fold: a fold over every slot nests deeper
// than some compilers allow by default.
template <size_t... Slots>
void FillPoison(std::array<FunctionWord, kHostServiceWords>& table,
                std::index_sequence<Slots...>) {
  table = {reinterpret_cast<FunctionWord>(&Poison<static_cast<int>(Slots)>)...};
}

// Everything a host may ask of a plug-in, in the order a flight asks it.
void Exercise(Trial& trial) {
  trial.CreateObjects(2);
  trial.ResetObjects();
  standin::StandInHost& host = trial.Host();
  if (trial.Implements(kDllReset)) {
    trial.Step("DllReset", [&] { host.DllReset(trial.Plugin()); });
  }
  trial.Slices(10, 0.05f);
  for (int key : {65, 67, 32}) {
    if (trial.Implements(kDllKeyEvent)) {
      trial.Step("DllKeyEvent", [&] { host.DllKeyEvent(trial.Plugin(), key); });
    }
  }
  for (HostObject* object : trial.Objects()) {
    if (trial.Implements(kGaugeDraw)) {
      trial.Step("GaugeDraw", [&] { host.DrawGauge(object); });
    }
    if (trial.Implements(kGaugeClick)) {
      trial.Step("GaugeClick", [&] { host.ClickGauge(object, 64, 10, 10, 1); });
    }
  }
  trial.Slices(10, 0.05f);
  trial.DestroyObjects();
  trial.Kill();
}

void CheckTableCopy(const Target& target, const Settings& settings,
                    Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  // The table handed over lives on, but holds nothing of the host's.
  static std::array<FunctionWord, kHostServiceWords> handed;
  handed = trial.Host().Services();
  poisonCalls.clear();
  trial.InitPrivate(1, handed.data());
  FillPoison(handed, std::make_index_sequence<kHostServiceWords>());
  if (trial.Init() != 1) return findings.NotApplicable("DLLInit failed");
  Exercise(trial);
  for (const std::string& call : poisonCalls) findings.Fail(call);
}

const CheckInfo kTableCopyCheck = {
    "service-table-copy",
    "the plug-in works from its own copy of the service table: the "
    "host's table, overwritten after DLLInitPrivate, is never called",
    {"time-slices"},
    &CheckTableCopy};

void CheckServiceSlots(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  Exercise(trial);
  FailEach(findings, trial.ErrorsOf(StepError::kUnprovidedSlot));
}

const CheckInfo kServiceSlotsCheck = {
    "service-slots",
    "every service slot the plug-in calls is one the host provides",
    {"time-slices"},
    &CheckServiceSlots};

}  // namespace

std::vector<CheckInfo> ServiceTableChecks() {
  return {kTableCopyCheck, kServiceSlotsCheck};
}

}  // namespace standin::validate
