// voicerelay: publishes the active COM frequency in hundredths of a
// megahertz, as "pcom".
#include "kestrel_identity.h"
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    KestrelIdentity("COM active frequency relay"),
    MakeTag("pcom"),
    radio::kCom,
    radio::kActive,
    Scaling::kHundredths,
    ValueForm::kInt,
};
