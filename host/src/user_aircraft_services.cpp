// Services about the user's aircraft: the reference and name that tell it,
// its motion, engines and radios. Positions and orientations of world objects
// go through the same services.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "abi/radio.h"
#include "host_internals.h"
#include "standin/world_objects.h"
#include "support/number_text.h"

namespace standin {

namespace {

void GetUserVehicle(ObjectRef* vehicle) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetUserVehicle, "GetUserVehicle");
  *vehicle = host.UserVehicle();
}

void GetObjectName(ObjectRef* object, char* buffer, int limit) {
  Internals().Record(slots::kGetObjectName, "GetObjectName", object, limit);
  // With no room even for the closing zero, the buffer is left untouched. Without this return, a
  // limit of 0 would wrap to a huge size in the subtraction below.
  if (limit <= 0) return;
  // Any other reference is named by its second word as it stands, without a lookup in the world.
  const std::string name = Host().IsUserVehicle(object)
                               ? Host().UserAircraftName()
                               : "object " + std::to_string(object->words[1]);
  // The limit includes the closing zero: with limit 5, "object 12" is cut to "obje" and the zero
  // goes in buffer[4].
  const size_t kept = std::min(name.size(), static_cast<size_t>(limit) - 1);
  std::memcpy(buffer, name.data(), kept);
  buffer[kept] = '\0';
}

// Engines, radios and acceleration belong to the user's aircraft alone;
// asking about any other object is reported.
[[gnu::noinline]] void ReportNotUserVehicle(const ObjectRef* ref,
                                            const char* service) {
  Host().ReportError(ReportKind::kServiceArgument,
                     std::string(service) + " for " + RefText(ref) +
                         ", which is not the user's aircraft");
}

bool CheckUserVehicle(const StandInHost& host, const ObjectRef* ref,
                      const char* service) {
  // On false the report has already been made, so callers just return a neutral value or leave
  // their output alone.
  if (host.IsUserVehicle(ref)) return true;
  ReportNotUserVehicle(ref, service);
  return false;
}

// The vector a motion service reads or writes: the user's aircraft's, or a
// live world object's. Anything else is reported and gives null.
Vector3* MotionVector(StandInHost& host, const ObjectRef* ref,
                      Vector3 UserAircraft::*ofAircraft,
                      Vector3 WorldObject::*ofWorldObject,
                      const char* service) {
  // The member pointers pick position or orientation, so one lookup serves the four get and set
  // services. The result points into live host state: writing through it moves the aircraft or
  // object.
  if (host.IsUserVehicle(ref)) return &(host.Aircraft().*ofAircraft);
  WorldObject* object = host.World().Find(ref);
  // A destroyed object can still be found for a while, which lets the report tell it from a
  // reference that names nothing.
  if (object && !object->destroyed) return &(object->*ofWorldObject);
  host.ReportError(ReportKind::kServiceArgument,
                   std::string(service) + " for " + RefText(ref) +
                       (object ? ", a world object already destroyed"
                               : ", which is neither the user's aircraft nor "
                                 "a world object"));
  return nullptr;
}

// When the reference is refused, *position keeps what the caller had in it.
void GetObjectPosition(ObjectRef* object, Vector3* position) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetObjectPosition, "GetObjectPosition",
                             object);
  if (const Vector3* held =
          MotionVector(host, object, &UserAircraft::position,
                       &WorldObject::position, "GetObjectPosition")) {
    *position = *held;
  }
}

// A world object's first placement is news for the run log; later ones are
// summed up when it goes away.
void SetObjectPosition(ObjectRef* object, Vector3* position) {
  // The position is read here, before the reference is checked, so it must not be null even for a
  // call that will be refused.
  Internals().Record(slots::kSetObjectPosition, "SetObjectPosition", object,
                     *position);
  Vector3* held = MotionVector(Host(), object, &UserAircraft::position,
                               &WorldObject::position, "SetObjectPosition");
  if (!held) return;
  *held = *position;
  // Find gives null for a reference that names no world object, so such moves count no placement.
  // An object already destroyed was turned away above by the null from MotionVector.
  if (WorldObject* placed = Host().World().Find(object)) {
    // The count rises on each call but is compared before it rises: the first call sees 0, keeps
    // firstPosition and logs the event; the second sees 1 and adds to the count alone.
    // DestroyWorldObject later reports the total.
    if (placed->placements++ == 0) {
      placed->firstPosition = *position;
      RunEvent event{
          Internals().CallingPlugin(),
          RunEventKind::kObjectPlaced,
          {{"object", std::int64_t{placed->id}}, {"model", placed->model}},
          "world object " + std::to_string(placed->id) + " \"" + placed->model +
              "\" placed at " + PositionText(*position)};
      // The coordinates must be added before the event is moved into the log on the next line.
      AddXyz(&event, position->v);
      Host().NoteRunEvent(std::move(event));
    }
  }
}

void GetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetObjectOrientation,
                             "GetObjectOrientation", object);
  if (const Vector3* held =
          MotionVector(host, object, &UserAircraft::orientation,
                       &WorldObject::orientation, "GetObjectOrientation")) {
    *orientation = *held;
  }
}

// Unlike SetObjectPosition, this counts no placement and notes no run event.
void SetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  Internals().Record(slots::kSetObjectOrientation, "SetObjectOrientation",
                     object, *orientation);
  if (Vector3* held =
          MotionVector(Host(), object, &UserAircraft::orientation,
                       &WorldObject::orientation, "SetObjectOrientation")) {
    *held = *orientation;
  }
}

void GetObjectAcceleration(ObjectRef* object, Vector3* acceleration) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetObjectAcceleration,
                             "GetObjectAcceleration", object);
  // For any other object the output is left unchanged.
  if (CheckUserVehicle(host, object, "GetObjectAcceleration")) {
    *acceleration = host.Aircraft().acceleration;
  }
}

int GetEngineState(ObjectRef* vehicle, int engine) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetEngineState, "GetEngineState", vehicle,
                             engine);
  // A refused reference reads as 0, so the result alone does not tell a refusal from an engine
  // whose state is 0.
  if (!CheckUserVehicle(host, vehicle, "GetEngineState")) return 0;
  return host.Aircraft().EngineState(engine);
}

double GetRadioValue(ObjectRef* vehicle, int radioKind, int unit,
                     int selector) {
  StandInHost& host = Host();
  HostInternals(host).Record(slots::kGetRadioValue, "GetRadioValue", vehicle,
                             radioKind, unit, selector);
  if (!CheckUserVehicle(host, vehicle, "GetRadioValue")) return 0.0;
  const auto& radios = host.Aircraft().radios;
  // Radios are keyed by kind and unit together. Using find rather than the index operator keeps a
  // read from adding a radio; one not present reads 0.0.
  auto found = radios.find({radioKind, unit});
  if (found == radios.end()) return 0.0;
  // Any selector other than kStandby gives the active value.
  return selector == radio::kStandby ? found->second.standby
                                     : found->second.active;
}

// Tunes the active value.
void SetRadioValue(ObjectRef* vehicle, int radioKind, int unit, float value) {
  Internals().Record(slots::kSetRadioValue, "SetRadioValue", vehicle, radioKind,
                     unit, value);
  if (!CheckUserVehicle(Host(), vehicle, "SetRadioValue")) return;
  // The index operator creates the radio if this kind and unit had none, so the value can be read
  // back through GetRadioValue. The standby value of an existing radio stays as it was.
  Host().Aircraft().radios[{radioKind, unit}].active = value;
}

}  // namespace

// The functions above are local to this file; this call is what puts them in the service table,
// each under the slot it also records.
void StandInHost::InstallUserAircraftServices() {
  Install<slots::kGetUserVehicle, &GetUserVehicle>(services_);
  Install<slots::kGetObjectName, &GetObjectName>(services_);
  Install<slots::kGetObjectPosition, &GetObjectPosition>(services_);
  Install<slots::kSetObjectPosition, &SetObjectPosition>(services_);
  Install<slots::kGetObjectOrientation, &GetObjectOrientation>(services_);
  Install<slots::kSetObjectOrientation, &SetObjectOrientation>(services_);
  Install<slots::kGetObjectAcceleration, &GetObjectAcceleration>(services_);
  Install<slots::kGetEngineState, &GetEngineState>(services_);
  Install<slots::kGetRadioValue, &GetRadioValue>(services_);
  Install<slots::kSetRadioValue, &SetRadioValue>(services_);
}

}  // namespace standin
