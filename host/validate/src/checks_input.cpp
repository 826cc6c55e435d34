// Input: random keys, gauge clicks and draws.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"

namespace standin::validate {

namespace {

// Sets up two objects, notes the errors and blocks there are so far, then sends 200 rounds of
// random input and reports only what was added. All random values come from one generator seeded
// by the settings, so a run can be repeated with the same seed.
void CheckInput(const Target& target, const Settings& settings,
                Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  trial.CreateObjects(2);
  trial.ResetObjects();
  const bool keys = trial.Implements(kDllKeyEvent);
  const bool draws = trial.Implements(kGaugeDraw) && !trial.Objects().empty();
  const bool clicks = trial.Implements(kGaugeClick) && !trial.Objects().empty();
  if (!keys && !draws && !clicks) {
    return findings.NotApplicable("takes no keys, clicks or draws");
  }
  standin::StandInHost& host = trial.Host();
  const size_t errorsBefore = trial.Errors().size();
  const auto heldBefore = trial.HeldBlocks();
  std::mt19937 random(settings.seed);
  auto any = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  NotePhase("random keys, clicks and draws");
  for (int round = 0; round < 200; ++round) {
    if (keys) {
      // Key input is switched off in about one round in four, so keys also arrive while it is
      // disabled.
      host.Scene().SetKeyInputEnabled(any(0, 3) != 0);
      // Half the keys are in 0 to 255, where handlers are likely to be; the rest span the whole
      // int range.
      const int key = any(0, 1) ? any(0, 255) : any(INT32_MIN, INT32_MAX);
      trial.Step("DllKeyEvent", [&] { host.DllKeyEvent(trial.Plugin(), key); });
      trial.LibrarySlices(1, 0.05f);
    }
    for (HostObject* object : trial.Objects()) {
      if (clicks) {
        const int width = any(1, 512);
        // Clicks fall left of, inside and right of the gauge: for width 100, x runs from -100 to
        // 200.
        const int x = any(-width, 2 * width);
        const int y = any(-512, 512);
        const int kind = any(0, 1) ? any(0, 3) : any(INT32_MIN, INT32_MAX);
        trial.Step("GaugeClick",
                   [&] { host.ClickGauge(object, width, x, y, kind); });
      }
      // Draws happen in rounds 0, 20 and so on up to 180, three per object: without a surface,
      // with one that has no pixels, and with one whose buffer holds exactly first times second
      // pixels.
      if (draws && round % 20 == 0) {
        trial.Step("GaugeDraw", [&] { host.DrawGauge(object); });
        const int first = any(1, 64), second = any(1, 64);
        std::vector<uint32_t> pixels(static_cast<size_t>(first * second));
        SurfaceRecord surfaces[2] = {{nullptr, 0, first, second},
                                     {pixels.data(), 0, first, second}};
        for (SurfaceRecord& surface : surfaces) {
          trial.Step("GaugeDraw", [&] { host.DrawGauge(object, &surface); });
        }
      }
    }
  }
  FailEach(findings, std::vector<StepError>(trial.Errors().begin() +
                                                static_cast<long>(errorsBefore),
                                            trial.Errors().end()));
  // Compared while the objects still live, so a block that a click takes and only destruction
  // would free counts as held. Serial numbers tell new blocks from old ones.
  for (const auto& block : trial.HeldBlocks()) {
    bool earlier = false;
    for (const auto& old : heldBefore) earlier |= old.serial == block.serial;
    if (!earlier) {
      findings.Fail("held after the keys and clicks: " +
                    standin::DescribeBlock(block));
    }
  }
  // The findings are already made, so host errors noted during this clean-up are not reported by
  // this check.
  trial.DestroyObjects();
  trial.Kill();
}

const CheckInfo kInputCheck = {
    "input",
    "random keys, gauge clicks and draws give no crash, host error or "
    "memory held",
    {"time-slices"},
    &CheckInput};

}  // namespace

std::vector<CheckInfo> InputChecks() { return {kInputCheck}; }

}  // namespace standin::validate
