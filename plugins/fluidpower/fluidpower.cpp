// Hydraulic pressure: publishes 1050 while suction is high and the watched
// datum steady, sags to 850 while a change is pending, drops to 0 when a
// change meets low suction, and starts at 800.
#include <cstring>
#include <ctime>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "kestrel_identity.h"
#include "one_message_subsystem.h"

namespace {

constexpr Tag kType = MakeTag("hyso");
constexpr Tag kWatchedMessageTag = MakeTag("mes1");
constexpr Tag kSuction = MakeTag("suct");

constexpr double kLowSuction = 0.75;
constexpr double kHighSuction = 2.0;
constexpr double kSettleSeconds = 5.0;

constexpr int32_t kDrained = 0;
constexpr int32_t kInitial = 800;
constexpr int32_t kSagging = 850;
constexpr int32_t kNormal = 1050;

// Shared by every "hyso" object.
DataMessage suctionQuery;
DataMessage pressureReport;
int32_t acceptedValue = 0;
int32_t changeSettled = 1;
std::time_t changeSeenAt = 0;
int32_t pressure = kInitial;

// The instance record is the request for the watched datum.
int ReadTag(HostObject* object, void* stream, Tag tag) {
  if (tag != kWatchedMessageTag) return 0;
  auto* watched = InstanceOf<DataMessage>(object);
  if (!watched) return 1;
  host::ReadDataMessage(watched, stream);
  watched->id = tags::kGetData;
  return 1;
}

void ObjectTimeSlice(HostObject* object, float /*seconds*/) {
  auto* watched = InstanceOf<DataMessage>(object);
  if (!watched) return;

  // An object whose definition gave no "mes1" has nothing to ask for; its
  // zeroed value field makes W 0.
  if (watched->id != 0) host::SendDataMessage(watched);
  const int32_t w = ReadIntValue(*watched);

  suctionQuery.id = tags::kGetData;
  suctionQuery.dataTag = kSuction;
  suctionQuery.receiver = tags::kIndicators;
  host::SendDataMessage(&suctionQuery);
  const double s = ReadRealValue(suctionQuery);

  const bool changed = w != acceptedValue;
  if (changed && changeSettled) {
    changeSeenAt = std::time(nullptr);
    changeSettled = 0;
  }
  // Not "s < kLowSuction": a suction that is not a number drains too.
  if (!(s >= kLowSuction) && changed) {
    pressure = kDrained;
    changeSettled = 1;
  }
  if (s > kHighSuction) {
    if (changed) {
      pressure = kSagging;
      if (std::difftime(std::time(nullptr), changeSeenAt) > kSettleSeconds) {
        changeSettled = 1;
      }
    } else {
      pressure = kNormal;
    }
  }

  pressureReport.id = tags::kSetData;
  pressureReport.dataTag = kType;
  pressureReport.receiver = tags::kIndicators;
  pressureReport.dataType = tags::kInt;
  WriteIntValue(pressureReport, pressure);
  host::SendDataMessage(&pressureReport);

  if (changeSettled) acceptedValue = w;
}

void ObjectReset(HostObject* /*object*/) {
  std::memset(&pressureReport, 0, sizeof pressureReport);
  std::memset(&suctionQuery, 0, sizeof suctionQuery);
}

}  // namespace

const PluginDescription kPlugin = Describe(OneMessageSubsystem{
    KestrelIdentity("Hydraulic pressure"),
    kShortServiceTable,
    kType,
    /*clearInstance=*/true,
    ReadTag,
    ObjectTimeSlice,
    ObjectReset,
});
