// standbyrelay: publishes the standby COM frequency in hundredths of a
// megahertz, as "pcsb".
#include "kestrel_identity.h"
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    KestrelIdentity("COM standby frequency relay"),
    MakeTag("pcsb"),
    radio::kCom,
    radio::kStandby,
    Scaling::kHundredths,
    ValueForm::kInt,
};
