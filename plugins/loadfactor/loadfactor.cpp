// loadfactor: publishes the user aircraft's load factor, its g-meter value,
// as "p_gm": the second component of the aircraft's acceleration divided by
// 30.27777, in double precision, sent as it comes (sign and all).
#include "frame/host_services.h"
#include "kestrel_identity.h"
#include "relay.h"

namespace {

constexpr Tag kType = MakeTag("p_gm");
// The nearest double, 0x403E471BEF49CF57.
constexpr double kAccelerationPerG = 30.27777;

// Shared by every object of the type. The vector is never cleared: a frame
// in which the host leaves it unfilled sends its previous contents again.
ObjectRef userVehicle;
Vector3 motionVector;

void ObjectTimeSlice(HostObject* /*object*/, float /*seconds*/) {
  host::GetUserVehicle(&userVehicle);
  host::GetObjectAcceleration(&userVehicle, &motionVector);
  relay::PublishReal(kType, motionVector.v[1] / kAccelerationPerG);
}

}  // namespace

const PluginDescription kPlugin =
    relay::Describe(KestrelIdentity("G-load relay"), kType, &ObjectTimeSlice);
