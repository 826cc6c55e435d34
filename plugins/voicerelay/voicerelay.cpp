// voicerelay: publishes the active COM frequency in hundredths of a
// megahertz, as "pcom".
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    {"COM active frequency relay", "Kestrel Systems Group",
     "Kestrel systems team", "2026-12-16 version 1.0",
     "systems@kestrel.invalid"},
    MakeTag("pcom"),
    radio::kCom,
    radio::kActive,
    Scaling::kHundredths,
    ValueForm::kInt,
};
