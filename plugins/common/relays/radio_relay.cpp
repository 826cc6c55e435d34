#include "radio_relay.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/host_services.h"
#include "relay.h"

// Narrowing a double beyond the float range then gives an infinity, which
// TruncateToInt32 saturates like any other reading out of range.
static_assert(std::numeric_limits<float>::is_iec559);

namespace {

constexpr float kHundred = 100.0f;

// The integer a COM relay sends: the reading truncated toward zero. COM
// frequencies in hundredths lie far inside the 32-bit range, but the reading
// is the host's, and converting a float outside that range is undefined. A
// reading beyond the range is sent as the nearest limit, so a runaway value
// keeps its sign and size (the processor's bare conversion would send every
// such reading as the most negative integer). Not a number carries no
// frequency and is sent as 0, as an untuned radio reads.
int32_t TruncateToInt32(float reading) {
  constexpr float kTwoToThe31 = 2147483648.0f;
  if (std::isnan(reading)) return 0;
  if (reading >= kTwoToThe31) return std::numeric_limits<int32_t>::max();
  if (reading < -kTwoToThe31) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(reading);
}

// Shared by every object of the type.
ObjectRef userVehicle;
float reading;

void ObjectTimeSlice(HostObject* /*object*/, float /*seconds*/) {
  host::GetUserVehicle(&userVehicle);
  const double value = host::GetRadioValue(&userVehicle, kRelay.radioKind,
                                           radio::kUnit, kRelay.selector);
  // The product is rounded to single precision before any truncation: a
  // single-precision 118.1 is 11810 hundredths, not 11809.
  reading = kRelay.scaling == Scaling::kHundredths
                ? static_cast<float>(value * kHundred)
                : static_cast<float>(value);

  if (kRelay.form == ValueForm::kInt) {
    relay::PublishInt(kRelay.tag, TruncateToInt32(reading));
  } else {
    relay::PublishReal(kRelay.tag, reading);
  }
}

}  // namespace

const PluginDescription kPlugin =
    relay::Describe(kRelay.identity, kRelay.tag, &ObjectTimeSlice);
