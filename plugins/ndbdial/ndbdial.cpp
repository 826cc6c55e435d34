// ADF tuning gauge: draws its bitmap, whose width is split into four digit
// columns (thousands, hundreds, tens, units of the frequency in kHz). A click
// of kind 2 steps the digit under the pointer down, any other kind steps it
// up, and every click tunes the ADF radio to the four-digit number. The
// digits step without carry; their wrap rules keep a frequency that has
// reached 200 to 1799 kHz inside that band.
#include <cstdint>

#include "abi/radio.h"
#include "gauge_frame.h"
#include "kestrel_identity.h"

namespace {

constexpr Tag kType = MakeTag("gadf");
constexpr int kStepDown = 2;

// Shared by every "gadf" object; 0000 at load, never reset. Below the band
// until hundreds first reaches 2 or thousands becomes 1.
int32_t thousands = 0;  // 0 or 1
int32_t hundreds = 0;
int32_t tens = 0;
int32_t units = 0;

enum class Column { kThousands, kHundreds, kTens, kUnits };

// The column under x for a gauge `width` pixels wide, q = width / 4. A click
// exactly on the line between two columns (x = q, 2q or 3q) edits the
// column to its left: each column owns its right edge. Clicks left of the
// gauge edit thousands, clicks beyond it units. Compared in 64 bits so that
// no width or x overflows.
Column ColumnAt(uint32_t width, int x) {
  const int64_t q = width / 4;
  const int64_t at = x;
  if (at <= q) return Column::kThousands;
  if (at <= 2 * q) return Column::kHundreds;
  if (at <= 3 * q) return Column::kTens;
  return Column::kUnits;
}

// The only ways between the low band (200-999) and the high band
// (1000-1799); the hundreds guards keep either move inside 200-1799.
void StepThousands(bool up) {
  if (up) {
    if (thousands == 1 && hundreds >= 2) thousands = 0;
  } else {
    if (thousands == 0 && hundreds <= 7) thousands = 1;
  }
}

// Hundreds cycle through 0-7 in the high band and 2-9 in the low band. Below
// the band (thousands 0, hundreds 0 or 1) a step up simply counts. A step
// down from 0 there wraps to 9, the top of the low band, as a knob turned
// past its bottom would: it brings the frequency into the band rather than
// leaving a digit below 0.
void StepHundreds(bool up) {
  if (thousands == 1) {
    if (up) {
      hundreds = hundreds == 7 ? 0 : hundreds + 1;
    } else {
      hundreds = hundreds == 0 ? 7 : hundreds - 1;
    }
  } else {
    if (up) {
      hundreds = hundreds == 9 ? 2 : hundreds + 1;
    } else {
      hundreds = hundreds == 2 || hundreds == 0 ? 9 : hundreds - 1;
    }
  }
}

void StepDecimal(int32_t& digit, bool up) {
  if (up) {
    digit = digit == 9 ? 0 : digit + 1;
  } else {
    digit = digit == 0 ? 9 : digit - 1;
  }
}

void ApplyClick(const GaugeArea* area, int x, int kind) {
  const bool up = kind != kStepDown;
  switch (ColumnAt(static_cast<uint32_t>(area->width), x)) {
    case Column::kThousands:
      StepThousands(up);
      break;
    case Column::kHundreds:
      StepHundreds(up);
      break;
    case Column::kTens:
      StepDecimal(tens, up);
      break;
    case Column::kUnits:
      StepDecimal(units, up);
      break;
  }
}

float RadioValue() {
  const int32_t kilohertz =
      thousands * 1000 + hundreds * 100 + tens * 10 + units;
  return static_cast<float>(kilohertz);
}

}  // namespace

const GaugeDescription kGauge = {kType, "KX9ADF.pbm", radio::kAdf, ApplyClick,
                                 RadioValue};

const PluginDescription kPlugin =
    GaugePlugin(KestrelIdentity("ADF tuning gauge"));
