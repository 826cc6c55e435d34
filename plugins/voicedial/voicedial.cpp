// COM tuning gauge: draws its bitmap; a click of kind 1 steps the whole
// megahertz (118 to 136), a click of kind 2 the fraction by 25 kHz, and every
// click tunes the COM radio to 118.000 to 136.975 MHz. The frequency lives in
// the gauge's own counters: it is neither drawn nor read back from the radio.
#include <cstdint>

#include "abi/radio.h"
#include "gauge_frame.h"
#include "kestrel_identity.h"

namespace {

constexpr Tag kType = MakeTag("gcom");

constexpr int kStepMegahertz = 1;
constexpr int kStepFraction = 2;

constexpr uint32_t kLowestMegahertz = 118;
constexpr uint32_t kHighestMegahertz = 136;
// The fraction counts hundredths of a megahertz: 2.5 is 25 kHz. Its values
// are multiples of 2.5, exact in a float.
constexpr float kFractionStep = 2.5f;
constexpr double kFractionWrapsAbove = 99.9;  // first passed at 100.0

// Shared by every "gcom" object; never reset.
uint32_t wholeMHz = kLowestMegahertz;
float fraction = 0.0f;

// Neither counter carries into the other when it wraps. Other click kinds
// change nothing (the radio is still tuned).
void ApplyClick(const GaugeArea* /*area*/, int /*x*/, int kind) {
  if (kind == kStepFraction) {
    fraction = fraction + kFractionStep;
    if (fraction > kFractionWrapsAbove) fraction = 0.0f;
  } else if (kind == kStepMegahertz) {
    wholeMHz = wholeMHz + 1;
    if (wholeMHz > kHighestMegahertz) wholeMHz = kLowestMegahertz;
  }
}

float RadioValue() { return static_cast<float>(wholeMHz + fraction / 100.0); }

}  // namespace

const GaugeDescription kGauge = {kType, "KX9COM.pbm", radio::kCom, ApplyClick,
                                 RadioValue};

const PluginDescription kPlugin =
    GaugePlugin(KestrelIdentity("COM tuning gauge"));
