/*
 * Each publish call stores the value in one shared record, then fills in the addressing fields and
 * sends it, so a time slice needs just one call per reading.
 */
#include "relay.h"

#include <cstring>

#include "frame/host_services.h"
#include "one_message_subsystem.h"

namespace relay {

namespace {

DataMessage valueReport;

// The value must already be in the record, because it is sent before this returns.
void Publish(Tag dataTag, Tag dataType) {
  valueReport.id = tags::kSetData;
  valueReport.dataTag = dataTag;
  valueReport.dataType = dataType;
  valueReport.receiver = tags::kIndicators;
  host::SendDataMessage(&valueReport);
}

// Clears the shared record, not the object's own message, so resetting one object affects them
// all.
void ObjectReset(HostObject* /*object*/) {
  std::memset(&valueReport, 0, sizeof valueReport);
}

}  // namespace

void PublishInt(Tag dataTag, int32_t value) {
  WriteIntValue(valueReport, value);  // +0x1C..+0x1F keep what they held
  Publish(dataTag, tags::kInt);
}

void PublishReal(Tag dataTag, double value) {
  WriteRealValue(valueReport, value);
  Publish(dataTag, tags::kReal);
}

// With no readTag, the callbacks fill slots 0 to 3, and the time slice takes slot 1.
PluginDescription Describe(const PluginIdentity& identity, Tag type,
                           ObjectTimeSliceFn timeSlice) {
  return ::Describe(OneMessageSubsystem{identity, kLongServiceTable, type,
                                        /*clearInstance=*/false,
                                        /*readTag=*/nullptr, timeSlice,
                                        ObjectReset});
}

}  // namespace relay
