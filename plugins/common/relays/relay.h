// The skeleton every instrument relay shares: one object type in the family
// "subs" whose time slice reads one value from the host and publishes it as
// "setd" to "indn" through one module-wide message record.
//
// The record is zero at load and after ObjectReset. Publishing writes only
// the id, data tag, data type, value and receiver; every other byte keeps
// what it held, so whatever the host left there goes out again until the
// next reset.
#pragma once

#include <cstdint>

#include "frame/plugin.h"

namespace relay {

void PublishInt(Tag dataTag, int32_t value);
void PublishReal(Tag dataTag, double value);

// A relay deliverable: the long service table, the type under "subs", one
// DataMessage per object that the relay never touches, and the callbacks
// ObjectCreate, ObjectTimeSlice, ObjectDestroy and ObjectReset.
PluginDescription Describe(const PluginIdentity& identity, Tag type,
                           ObjectTimeSliceFn timeSlice);

}  // namespace relay
