// blowerctl: holds the engine's throttle back to nine tenths of its reading
// in every frame in which the supercharger datum is not 3.
#include <cstring>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "kestrel_identity.h"
#include "one_message_subsystem.h"

namespace {

constexpr Tag kType = MakeTag("kx9s");
constexpr Tag kSupercharger = MakeTag("supc");
constexpr Tag kThrottle = MakeTag("Thr1");
constexpr Tag kIndexes = MakeTag("indx");
constexpr Tag kThrottleReceiver = MakeTag("thro");

constexpr int32_t kUnlimitedStage = 3;
constexpr double kLimitedShare = 0.9;

// Shared by every object of the type. No data type is ever written, and a
// query's value field is never cleared: an unanswered query acts on the
// previous reply, or on 0 after a reset (limiting on, throttle 0.0).
DataMessage superchargerQuery;
DataMessage throttleQuery;
DataMessage throttleCommand;

void Send(DataMessage& message, Tag id, Tag dataTag, Tag receiver) {
  message.id = id;
  message.dataTag = dataTag;
  message.receiver = receiver;
  host::SendDataMessage(&message);
}

// Decided afresh on every frame's reply; nothing carries over.
void ObjectTimeSlice(HostObject* /*object*/, float /*seconds*/) {
  Send(superchargerQuery, tags::kGetData, kSupercharger, kIndexes);
  if (ReadIntValue(superchargerQuery) == kUnlimitedStage) return;

  Send(throttleQuery, tags::kGetData, kThrottle, kThrottleReceiver);
  const double throttle = ReadRealValue(throttleQuery);

  WriteRealValue(throttleCommand, throttle * kLimitedShare);
  Send(throttleCommand, tags::kSetData, kThrottle, kThrottleReceiver);
}

void ObjectReset(HostObject* /*object*/) {
  std::memset(&superchargerQuery, 0, sizeof superchargerQuery);
  std::memset(&throttleQuery, 0, sizeof throttleQuery);
  std::memset(&throttleCommand, 0, sizeof throttleCommand);
}

}  // namespace

const PluginDescription kPlugin = Describe(OneMessageSubsystem{
    KestrelIdentity("Supercharger throttle limiter"),
    kLongServiceTable,
    kType,
    /*clearInstance=*/false,
    /*readTag=*/nullptr,
    ObjectTimeSlice,
    ObjectReset,
});
