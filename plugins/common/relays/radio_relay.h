// The radio relays: each copies one value of the user aircraft's radios into
// a "setd" message to "indn" every frame. One deliverable differs from the
// next only by the parameters it defines in kRelay.
#pragma once

#include <cstdint>

#include "abi/radio.h"
#include "frame/plugin.h"

enum class Scaling {
  kNone,        // stored as read, rounded to single precision
  kHundredths,  // multiplied by 100, then rounded to single precision
};

enum class ValueForm {
  kReal,  // the single-precision reading widened exactly to a double
  kInt,   // the reading truncated toward zero to a 32-bit integer
};

struct RadioRelay {
  PluginIdentity identity;
  Tag tag;  // the object type and the data tag published
  int radioKind;
  int selector;  // radio::kActive or radio::kStandby
  Scaling scaling;
  ValueForm form;
};

// Defined by each radio relay deliverable.
extern const RadioRelay kRelay;
