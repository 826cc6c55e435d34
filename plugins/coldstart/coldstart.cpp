// coldstart: sums the primer datum while engine 1 is in state 1 or 4 and
// reports the engine primed ("kx9r" 1) while the total is above 50; the
// first frame in state 2 after that withdraws the report ("kx9r" 0) and
// starts the total again.
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "kestrel_identity.h"
#include "one_message_subsystem.h"

namespace {

constexpr Tag kType = MakeTag("kx9r");
constexpr Tag kPrimer = MakeTag("prim");

constexpr int kEngine = 1;
constexpr int32_t kPrimingState = 1;
constexpr int32_t kSecondPrimingState = 4;
constexpr int32_t kRunningState = 2;
constexpr int32_t kPrimedAbove = 50;

// Shared by every object of the type; only the records are reset.
ObjectRef userVehicle;
int32_t engineState;
int32_t primeTotal;
int32_t primed;
// Names no receiver: the host answers "prim" from whoever holds it. Its value
// field is never cleared, so an unanswered query adds the last reply again.
DataMessage primerQuery;
DataMessage primedReport;

// Replies come from outside and may be anything: the total stops at the
// 32-bit limits instead of wrapping, which would be undefined and could
// turn a large primed total negative and withdraw the report.
int32_t SaturatingAdd(int32_t total, int32_t reply) {
  const int64_t sum = int64_t{total} + reply;
  if (sum > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (sum < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(sum);
}

void Report(int32_t isPrimed) {
  primedReport.id = tags::kSetData;
  primedReport.dataTag = kType;
  primedReport.dataType = tags::kInt;
  WriteIntValue(primedReport, isPrimed);
  primedReport.receiver = tags::kIndicators;
  host::SendDataMessage(&primedReport);
}

void ObjectTimeSlice(HostObject* /*object*/, float /*seconds*/) {
  host::GetUserVehicle(&userVehicle);
  engineState = host::GetEngineState(&userVehicle, kEngine);

  if (engineState == kPrimingState || engineState == kSecondPrimingState) {
    primerQuery.id = tags::kGetData;
    primerQuery.dataTag = kPrimer;
    host::SendDataMessage(&primerQuery);
    primeTotal = SaturatingAdd(primeTotal, ReadIntValue(primerQuery));
    if (primeTotal > kPrimedAbove) {
      Report(1);
      primed = 1;
    }
  }
  if (engineState == kRunningState && primed != 0) {
    Report(0);
    primeTotal = 0;
    primed = 0;
  }
}

void ObjectReset(HostObject* /*object*/) {
  std::memset(&primerQuery, 0, sizeof primerQuery);
  std::memset(&primedReport, 0, sizeof primedReport);
}

}  // namespace

const PluginDescription kPlugin = Describe(OneMessageSubsystem{
    KestrelIdentity("Engine primer"),
    kLongServiceTable,
    kType,
    /*clearInstance=*/false,
    /*readTag=*/nullptr,
    ObjectTimeSlice,
    ObjectReset,
});
