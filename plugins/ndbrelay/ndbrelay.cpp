// ndbrelay: publishes the ADF value, in kilohertz, as "padf".
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    {"ADF relay", "Kestrel Systems Group", "Kestrel systems team",
     "2026-12-16 version 1.0", "systems@kestrel.invalid"},
    MakeTag("padf"),
    radio::kAdf,
    radio::kActive,
    Scaling::kNone,
    ValueForm::kReal,
};
