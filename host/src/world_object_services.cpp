// The world-object services: built from the definition files plug-ins
// write, destroyed on request; and the two geometry services the effect
// placement relies on.
#include <cmath>
#include <sstream>

#include "host_internals.h"
#include "standin/world_objects.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

std::string WorldObjectName(const WorldObject& object) {
  return "world object " + std::to_string(object.id) + " \"" + object.model +
         "\"";
}

// Reads the file at the path as given, relative to the working directory,
// as the plug-in's own file calls do. A missing file leaves the object
// unbuilt; a file not in the expected form is an error.
HostObject* CreateWorldObject(const char* path, int referenceNumber) {
  StandInHost& host = Host();
  const std::string shown = path ? path : "null";
  Internals().Record(slots::kCreateWorldObject, "CreateWorldObject", path,
                     referenceNumber);
  if (!path) {
    host.ReportError(ReportKind::kServiceArgument,
                     "CreateWorldObject with a null path");
    return nullptr;
  }
  LoadedPlugin* plugin = host.PluginByReference(referenceNumber);
  if (!plugin) {
    host.ReportError(ReportKind::kServiceArgument,
                     "CreateWorldObject(" + shown + ") with reference " +
                         std::to_string(referenceNumber) +
                         ", which names no loaded plug-in");
    return nullptr;
  }
  std::string why;
  const std::optional<std::string> text =
      ReadUntrustedFile(path, kWorldObjectFile, &why);
  if (!text) {
    host.ReportWarning(ReportKind::kPluginFile,
                       "CreateWorldObject: cannot read " + shown + ": " + why +
                           "; no world object built");
    return nullptr;
  }
  const std::optional<std::string> model =
      ParseWorldObjectDefinition(*text, &why);
  if (!model) {
    host.ReportError(ReportKind::kPluginFile,
                     "CreateWorldObject: " + shown +
                         " is not a world-object definition: " + why);
    return nullptr;
  }
  HostObjectRecord* record = Internals().NewObjectRecord(referenceNumber, true);
  WorldObject object;
  object.id = record->id;
  object.model = *model;
  object.definitionPath = path;
  object.owner = plugin->name;
  const WorldObject& added = host.World().Add(std::move(object));
  host.NoteRunEvent({Internals().CallingPlugin(),
                     RunEventKind::kObjectCreated,
                     {{"object", std::int64_t{added.id}},
                      {"model", added.model},
                      {"file", shown}},
                     WorldObjectName(added) + " appears (" + shown + ")"});
  return &record->abi;
}

void DestroyWorldObject(HostObject* handle) {
  StandInHost& host = Host();
  HostObjectRecord* record = Internals().RecordOf(handle);
  if (record) {
    Internals().Record(slots::kDestroyWorldObject, "DestroyWorldObject",
                       record->id);
  } else {
    Internals().Record(slots::kDestroyWorldObject, "DestroyWorldObject",
                       "unknown");
  }
  WorldObject* object = record ? host.World().ById(record->id) : nullptr;
  if (!record || !record->isWorldObject || !object) {
    host.ReportError(ReportKind::kServiceArgument,
                     "DestroyWorldObject of an object that is not a world "
                     "object");
    return;
  }
  if (record->destroyed) {
    host.ReportError(ReportKind::kServiceArgument,
                     "DestroyWorldObject of " + WorldObjectName(*object) +
                         ", which is already destroyed");
    return;
  }
  if (handle->instance != nullptr) {
    host.ReportError(ReportKind::kServiceArgument,
                     "DestroyWorldObject of " + WorldObjectName(*object) +
                         " whose instance data word is not 0");
  }
  record->destroyed = true;
  std::ostringstream what;
  what << WorldObjectName(*object) << " goes away after " << object->placements
       << " placement(s)";
  RunEvent event{Internals().CallingPlugin(),
                 RunEventKind::kObjectDestroyed,
                 {{"object", std::int64_t{object->id}},
                  {"model", object->model},
                  {"placements", std::int64_t{object->placements}}},
                 ""};
  if (object->placements > 0) {
    what << ", last at " << PositionText(object->position);
    AddXyz(&event, object->position.v);
  }
  event.text = what.str();
  host.NoteRunEvent(std::move(event));
  if (const uint32_t released = host.World().MarkDestroyed(*object)) {
    Internals().ReleaseObjectRecord(released);
  }
}

// The second position seen from the first: to - from, component by
// component.
Vector3* RelatePositions(Vector3* result, const Vector3* from,
                         const Vector3* to) {
  Internals().Record(slots::kRelatePositions, "RelatePositions", *from, *to);
  for (int i = 0; i < 3; ++i) result->v[i] = to->v[i] - from->v[i];
  return result;
}

// The orientation that looks along the pair, from its first vector to its
// second, added to the input: component 0 gains the climb angle
// atan2(dz, hypot(dx, dy)), component 1 the heading atan2(dy, dx), component
// 2 keeps the input's.
void ComputeOrientation(Vector3* input, Vector3* orientation, Vector3* pair) {
  Internals().Record(slots::kComputeOrientation, "ComputeOrientation", *input,
                     pair[0], pair[1]);
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = pair[1].v[i] - pair[0].v[i];
  Vector3 result;
  result.v[0] = input->v[0] + std::atan2(d[2], std::hypot(d[0], d[1]));
  result.v[1] = input->v[1] + std::atan2(d[1], d[0]);
  result.v[2] = input->v[2];
  *orientation = result;
}

}  // namespace

void StandInHost::InstallWorldObjectServices() {
  Install<slots::kCreateWorldObject, &CreateWorldObject>(services_);
  Install<slots::kDestroyWorldObject, &DestroyWorldObject>(services_);
  Install<slots::kRelatePositions, &RelatePositions>(services_);
  Install<slots::kComputeOrientation, &ComputeOrientation>(services_);
}

}  // namespace standin
