// Services about the user's aircraft: its motion, engines and radios, and
// the definition directives that set them. Positions and orientations of
// world objects go through the same services.
#include <cmath>

#include "abi/radio.h"
#include "service_install.h"
#include "standin/aircraft.h"
#include "standin/number_text.h"
#include "standin/world_objects.h"

namespace standin {

namespace {

// Engines, radios and acceleration belong to the user's aircraft alone;
// asking about any other object is reported.
bool CheckUserVehicle(const ObjectRef* ref, const char* service) {
  // A false result means the error has already been reported, so callers just return their neutral
  // value.
  if (Host().IsUserVehicle(ref)) return true;
  Host().ReportError(std::string(service) + " for " + RefText(ref) +
                     ", which is not the user's aircraft");
  return false;
}

// The vector a motion service reads or writes: the user's aircraft's, or a
// live world object's. Anything else is reported and gives null.
Vector3* MotionVector(const ObjectRef* ref, Vector3 UserAircraft::*ofAircraft,
                      Vector3 WorldObject::*ofWorldObject,
                      const char* service) {
  // The two member pointers name the same quantity in two types, such as position in both, so one
  // lookup serves reading and writing. The user's aircraft is tried first.
  if (Host().IsUserVehicle(ref)) return &(Host().Aircraft().*ofAircraft);
  WorldObject* object = Host().World().Find(ref);
  // A destroyed object can still be found, which lets the report tell it apart from a reference
  // that was never known.
  if (object && !object->destroyed) return &(object->*ofWorldObject);
  Host().ReportError(std::string(service) + " for " + RefText(ref) +
                     (object ? ", a world object already destroyed"
                             : ", which is neither the user's aircraft nor "
                               "a world object"));
  return nullptr;
}

void GetObjectPosition(ObjectRef* object, Vector3* position) {
  // The call is recorded before the object is checked, so refused calls show up in the record too.
  // The other services here do the same.
  Host().RecordCall(slots::kGetObjectPosition,
                    "GetObjectPosition(" + RefText(object) + ")");
  // For a refused object the caller's vector is left as it was.
  if (const Vector3* held =
          MotionVector(object, &UserAircraft::position, &WorldObject::position,
                       "GetObjectPosition")) {
    *position = *held;
  }
}

// A world object's first placement is news for the run log; later ones are
// summed up when it goes away.
void SetObjectPosition(ObjectRef* object, Vector3* position) {
  // The vector is read for the call record before any check, so position must not be null even for
  // an object that will be refused.
  Host().RecordCall(slots::kSetObjectPosition, "SetObjectPosition(" +
                                                   RefText(object) + ", " +
                                                   VectorText(*position) + ")");
  Vector3* held = MotionVector(object, &UserAircraft::position,
                               &WorldObject::position, "SetObjectPosition");
  if (!held) return;
  *held = *position;
  if (WorldObject* placed = Host().World().Find(object)) {
    // The old count is compared, so only the step from 0 to 1 makes an event, while every
    // placement is still counted. An object moved each frame therefore gives one event.
    if (placed->placements++ == 0) {
      // Kept apart from the current position, which later calls overwrite.
      placed->firstPosition = *position;
      RunEvent event{
          Host().CallingPlugin(),
          "object-placed",
          {{"object", std::int64_t{placed->id}}, {"model", placed->model}},
          "world object " + std::to_string(placed->id) + " \"" + placed->model +
              "\" placed at " + PositionText(*position)};
      // The coordinates are added to the event before it is moved into the host; afterwards it no
      // longer holds usable contents.
      AddXyz(&event, position->v);
      Host().NoteRunEvent(std::move(event));
    }
  }
}

void GetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  Host().RecordCall(slots::kGetObjectOrientation,
                    "GetObjectOrientation(" + RefText(object) + ")");
  // Works as GetObjectPosition does, with the orientation members passed instead.
  if (const Vector3* held =
          MotionVector(object, &UserAircraft::orientation,
                       &WorldObject::orientation, "GetObjectOrientation")) {
    *orientation = *held;
  }
}

void SetObjectOrientation(ObjectRef* object, Vector3* orientation) {
  Host().RecordCall(slots::kSetObjectOrientation,
                    "SetObjectOrientation(" + RefText(object) + ", " +
                        VectorText(*orientation) + ")");
  // Unlike a placement, a change of orientation makes no run event.
  if (Vector3* held =
          MotionVector(object, &UserAircraft::orientation,
                       &WorldObject::orientation, "SetObjectOrientation")) {
    *held = *orientation;
  }
}

void GetObjectAcceleration(ObjectRef* object, Vector3* acceleration) {
  Host().RecordCall(slots::kGetObjectAcceleration,
                    "GetObjectAcceleration(" + RefText(object) + ")");
  // World objects are refused here even though they have a position and an orientation; the
  // caller's vector then stays unchanged.
  if (CheckUserVehicle(object, "GetObjectAcceleration")) {
    *acceleration = Host().Aircraft().acceleration;
  }
}

int GetEngineState(ObjectRef* vehicle, int engine) {
  Host().RecordCall(slots::kGetEngineState, "GetEngineState(" +
                                                RefText(vehicle) + ", " +
                                                std::to_string(engine) + ")");
  // A refused vehicle gives 0, which a caller cannot tell from an engine whose state is 0; the
  // report is what shows the difference.
  if (!CheckUserVehicle(vehicle, "GetEngineState")) return 0;
  return Host().Aircraft().EngineState(engine);
}

double GetRadioValue(ObjectRef* vehicle, int radioKind, int unit,
                     int selector) {
  Host().RecordCall(
      slots::kGetRadioValue,
      "GetRadioValue(" + RefText(vehicle) + ", " + std::to_string(radioKind) +
          ", " + std::to_string(unit) + ", " + std::to_string(selector) + ")");
  if (!CheckUserVehicle(vehicle, "GetRadioValue")) return 0.0;
  const auto& radios = Host().Aircraft().radios;
  // find is used because indexing would create an entry for a radio that was merely asked about. A
  // radio never set reads as 0.0.
  auto found = radios.find({radioKind, unit});
  if (found == radios.end()) return 0.0;
  // Any selector other than kStandby gives the active value. After <radi> 1 118.5 121.9, kStandby
  // reads 121.9 and the rest read 118.5.
  return selector == radio::kStandby ? found->second.standby
                                     : found->second.active;
}

// Tunes the active value.
void SetRadioValue(ObjectRef* vehicle, int radioKind, int unit, float value) {
  std::ostringstream text;
  text << "SetRadioValue(" << RefText(vehicle) << ", " << radioKind << ", "
       << unit << ", " << NumberText(value) << ")";
  Host().RecordCall(slots::kSetRadioValue, text.str());
  if (!CheckUserVehicle(vehicle, "SetRadioValue")) return;
  // Indexing creates the radio if it is new and leaves the standby value alone. The float is
  // widened to a double, so 118.1 is held as about 118.0999985.
  Host().Aircraft().radios[{radioKind, unit}].active = value;
}

// Reading stops at the first item that fails, by which time earlier components are already
// written. Callers should therefore read into a temporary and copy it only on success.
bool ReadVector(TextStream& items, Vector3* vector) {
  return items.ReadDouble(&vector->v[0]) && items.ReadDouble(&vector->v[1]) &&
         items.ReadDouble(&vector->v[2]);
}

}  // namespace

void StandInHost::InstallAircraftServices() {
  // The slot of each line is the one its function passes to RecordCall. The two must stay the
  // same, or calls would be recorded under another service.
  Install<slots::kGetObjectPosition>(services_, &GetObjectPosition);
  Install<slots::kSetObjectPosition>(services_, &SetObjectPosition);
  Install<slots::kGetObjectOrientation>(services_, &GetObjectOrientation);
  Install<slots::kSetObjectOrientation>(services_, &SetObjectOrientation);
  Install<slots::kGetObjectAcceleration>(services_, &GetObjectAcceleration);
  Install<slots::kGetEngineState>(services_, &GetEngineState);
  Install<slots::kGetRadioValue>(services_, &GetRadioValue);
  Install<slots::kSetRadioValue>(services_, &SetRadioValue);
}

void AddUserAircraftDirectives(AircraftRun& run) {
  // The directive handlers below hold references to the run and its host, so both must outlive any
  // use of them.
  StandInHost& host = run.Host();
  // <engn> engine state
  run.AddDirective(MakeTag("engn"), [&run, &host](TextStream& items,
                                                  std::string* error) {
    int engine = 0, state = 0;
    // Both numbers are read before anything is stored, so a faulty <engn> changes no engine.
    if (!items.ReadInt(&engine) || !items.ReadInt(&state)) {
      *error = items.Where() + ": <engn> takes an engine number and a state";
      return false;
    }
    host.Aircraft().engineStates[engine] = state;
    run.Record(
        {"(event)",
         "engine",
         {{"engine", std::int64_t{engine}}, {"state", std::int64_t{state}}},
         "engine " + std::to_string(engine) + " state " +
             std::to_string(state)});
    return true;
  });
  // <posn>, <ornt>, <accl> x y z
  struct VectorDirective {
    Tag tag;
    Vector3 UserAircraft::*member;
    const char* kind;
  };
  // One table serves the three directives, because they differ only in tag, target member and the
  // kind given to the event.
  const VectorDirective vectors[] = {
      {MakeTag("posn"), &UserAircraft::position, "position"},
      {MakeTag("ornt"), &UserAircraft::orientation, "orientation"},
      {MakeTag("accl"), &UserAircraft::acceleration, "acceleration"},
  };
  for (const auto& [tag, member, kind] : vectors) {
    // Tag, member and kind are copied into the handler because the table is local and gone when
    // this function returns. The run and host live on and are captured by reference.
    run.AddDirective(tag, [&run, &host, tag = tag, member = member,
                           kind = kind](TextStream& items, std::string* error) {
      Vector3 value{};
      if (!ReadVector(items, &value)) {
        *error = items.Where() + ": <" + TagText(tag) + "> takes three numbers";
        return false;
      }
      // Reached only with all three numbers read, so a short directive leaves the aircraft's
      // vector as it was.
      host.Aircraft().*member = value;
      RunEvent event{
          "(event)", kind, {}, TagText(tag) + " " + VectorText(value)};
      AddXyz(&event, value.v);
      run.Record(std::move(event));
      return true;
    });
  }
  // <radi> kind active standby: a radio of unit 1.
  run.AddDirective(
      MakeTag("radi"), [&run, &host](TextStream& items, std::string* error) {
        int kind = 0;
        // A local radio takes the values first, so a missing standby value does not leave a
        // half-set radio behind.
        UserAircraft::Radio radio;
        if (!items.ReadInt(&kind) || !items.ReadDouble(&radio.active) ||
            !items.ReadDouble(&radio.standby)) {
          *error = items.Where() +
                   ": <radi> takes a radio kind, an active and a standby value";
          return false;
        }
        // Replaces active and standby together, whereas SetRadioValue changes the active value
        // alone. The kind is stored as given; CheckRadios is what reports one outside the known
        // set.
        host.Aircraft().radios[{kind, radio::kUnit}] = radio;
        run.Record({"(event)",
                    "radio",
                    {{"radio", std::int64_t{kind}},
                     {"active", radio.active},
                     {"standby", radio.standby}},
                    "radio " + std::to_string(kind) + " active " +
                        NumberText(radio.active) + " standby " +
                        NumberText(radio.standby)});
        return true;
      });
}

}  // namespace standin
