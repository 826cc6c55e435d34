// The throttle linkage: the bus receiver "thro".
#include <memory>

#include "host_internals.h"

namespace standin {

void StandInHost::InstallThrottleServices() {
  bus_.SetHandler(kThrottleReceiver, [this](DataMessage& message) {
    if (message.dataTag != kThrottleDatum) return false;
    // Getting reads the lever while setting writes the engine value, so a get after a set still
    // gives the lever. Set data not marked as an integer is read as a real.
    if (message.id == tags::kGetData) {
      WriteRealValue(message, throttle_.lever);
      return true;
    }
    if (message.id == tags::kSetData) {
      throttle_.engine = message.dataType == tags::kInt
                             ? ReadIntValue(message)
                             : ReadRealValue(message);
      return true;
    }
    return false;
  });
}

}  // namespace standin
