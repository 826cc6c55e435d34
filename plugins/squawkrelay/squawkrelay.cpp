// squawkrelay: publishes the transponder value as the host gives it, as "ptdr".
#include "radio_relay.h"

extern const RadioRelay kRelay = {
    {"Transponder relay", "Kestrel Systems Group", "Kestrel systems team",
     "2026-12-16 version 1.0", "systems@kestrel.invalid"},
    MakeTag("ptdr"),
    radio::kTransponder,
    radio::kActive,
    Scaling::kNone,
    ValueForm::kReal,
};
