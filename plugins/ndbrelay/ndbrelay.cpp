// ndbrelay: publishes the ADF value, in kilohertz, as "padf".
#include "kestrel_identity.h"
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    KestrelIdentity("ADF relay"),
    MakeTag("padf"),
    radio::kAdf,
    radio::kActive,
    Scaling::kNone,
    ValueForm::kReal,
};
