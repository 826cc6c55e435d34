// squawkrelay: publishes the transponder value as the host gives it, as "ptdr".
#include "kestrel_identity.h"
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    KestrelIdentity("Transponder relay"),
    MakeTag("ptdr"),
    radio::kTransponder,
    radio::kActive,
    Scaling::kNone,
    ValueForm::kReal,
};
