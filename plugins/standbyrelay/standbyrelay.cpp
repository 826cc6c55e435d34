// standbyrelay: publishes the standby COM frequency in hundredths of a
// megahertz, as "pcsb".
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    {"COM standby frequency relay", "Kestrel Systems Group",
     "Kestrel systems team", "2026-12-16 version 1.0",
     "systems@kestrel.invalid"},
    MakeTag("pcsb"),
    radio::kCom,
    radio::kStandby,
    Scaling::kHundredths,
    ValueForm::kInt,
};
