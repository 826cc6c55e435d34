// World objects: built from the definition files plug-ins write, destroyed
// on request; and the two geometry services the effect placement relies on.
#include "standin/world_objects.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "service_install.h"
#include "standin/number_text.h"

namespace standin {

WorldObject& WorldObjects::Add(WorldObject object) {
  const uint32_t id = object.id;
  return objects_[id] = std::move(object);
}

WorldObject* WorldObjects::Find(const ObjectRef* ref) {
  if (!ref || ref->words[0] != kRefKind || ref->words[2] != 0) return nullptr;
  return ById(ref->words[1]);
}

WorldObject* WorldObjects::ById(uint32_t id) {
  auto found = objects_.find(id);
  return found == objects_.end() ? nullptr : &found->second;
}

size_t WorldObjects::LiveCount() const {
  size_t live = 0;
  for (const auto& entry : objects_) live += !entry.second.destroyed;
  return live;
}

std::optional<std::string> ParseWorldObjectDefinition(const std::string& text,
                                                      std::string* error) {
  // Line 13 is the model; every other line is fixed.
  static const char* const kLines[16] = {
      "<bgno>", "<wobj>", "mobj",   "<bgno>", "<flag>", "-2147483339",
      "<detl>", "1",      "<kmmd>", "<bgno>", "<modl>", "norm",
      nullptr,  "<endo>", "<endo>", "<endo>",
  };
  constexpr int kModelLine = 13;
  std::string model;
  size_t start = 0;
  for (int line = 1; line <= 16; ++line) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      *error = "line " + std::to_string(line) +
               (start < text.size()
                    ? " does not end with a line break"
                    : " is missing: the file has " + std::to_string(line - 1) +
                          " lines, not 16");
      return std::nullopt;
    }
    std::string content = text.substr(start, end - start);
    if (!content.empty() && content.back() == '\r') content.pop_back();
    start = end + 1;
    if (line == kModelLine) {
      if (content.empty()) {
        *error = "line 13 should name the model but is empty";
        return std::nullopt;
      }
      model = content;
    } else if (content != kLines[line - 1]) {
      *error = "line " + std::to_string(line) + " should read \"" +
               kLines[line - 1] + "\" but reads \"" + content + "\"";
      return std::nullopt;
    }
  }
  if (start != text.size()) {
    *error = "text after line 16";
    return std::nullopt;
  }
  return model;
}

std::string PositionText(const Vector3& v) {
  return "(" + NumberText(v.v[0]) + ", " + NumberText(v.v[1]) + ", " +
         NumberText(v.v[2]) + ")";
}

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
  host.RecordCall(slots::kCreateWorldObject,
                  "CreateWorldObject(" + shown + ", " +
                      std::to_string(referenceNumber) + ")");
  if (!path) {
    host.ReportError("CreateWorldObject with a null path");
    return nullptr;
  }
  LoadedPlugin* plugin = host.PluginByReference(referenceNumber);
  if (!plugin) {
    host.ReportError("CreateWorldObject(" + shown + ") with reference " +
                     std::to_string(referenceNumber) +
                     ", which names no loaded plug-in");
    return nullptr;
  }
  const std::optional<std::string> text = TextStream::ReadFile(path);
  if (!text) {
    host.ReportWarning("CreateWorldObject: cannot read " + shown +
                       "; no world object built");
    return nullptr;
  }
  std::string why;
  const std::optional<std::string> model =
      ParseWorldObjectDefinition(*text, &why);
  if (!model) {
    host.ReportError("CreateWorldObject: " + shown +
                     " is not a world-object definition: " + why);
    return nullptr;
  }
  HostObjectRecord* record = host.NewObjectRecord(referenceNumber, true);
  WorldObject object;
  object.id = record->id;
  object.model = *model;
  object.definitionPath = path;
  object.owner = plugin->name;
  const WorldObject& added = host.World().Add(std::move(object));
  host.NoteRunEvent({host.CallingPlugin(),
                     "object-created",
                     {{"object", std::int64_t{added.id}},
                      {"model", added.model},
                      {"file", shown}},
                     WorldObjectName(added) + " appears (" + shown + ")"});
  return &record->abi;
}

void DestroyWorldObject(HostObject* handle) {
  StandInHost& host = Host();
  HostObjectRecord* record = host.RecordOf(handle);
  host.RecordCall(slots::kDestroyWorldObject,
                  "DestroyWorldObject(" +
                      (record ? std::to_string(record->id) : "unknown") + ")");
  WorldObject* object = record ? host.World().ById(record->id) : nullptr;
  if (!record || !record->isWorldObject || !object) {
    host.ReportError(
        "DestroyWorldObject of an object that is not a world "
        "object");
    return;
  }
  if (record->destroyed) {
    host.ReportError("DestroyWorldObject of " + WorldObjectName(*object) +
                     ", which is already destroyed");
    return;
  }
  if (handle->instance != nullptr) {
    host.ReportError("DestroyWorldObject of " + WorldObjectName(*object) +
                     " whose instance data word is not 0");
  }
  record->destroyed = true;
  object->destroyed = true;
  std::ostringstream what;
  what << WorldObjectName(*object) << " goes away after " << object->placements
       << " placement(s)";
  RunEvent event{host.CallingPlugin(),
                 "object-destroyed",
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
}

// The second position seen from the first: to - from, component by
// component.
Vector3* RelatePositions(Vector3* result, const Vector3* from,
                         const Vector3* to) {
  Host().RecordCall(
      slots::kRelatePositions,
      "RelatePositions(" + VectorText(*from) + ", " + VectorText(*to) + ")");
  for (int i = 0; i < 3; ++i) result->v[i] = to->v[i] - from->v[i];
  return result;
}

// The orientation that looks along the pair, from its first vector to its
// second, added to the input: component 0 gains the climb angle
// atan2(dz, hypot(dx, dy)), component 1 the heading atan2(dy, dx), component
// 2 keeps the input's.
void ComputeOrientation(Vector3* input, Vector3* orientation, Vector3* pair) {
  Host().RecordCall(slots::kComputeOrientation,
                    "ComputeOrientation(" + VectorText(*input) + ", " +
                        VectorText(pair[0]) + ", " + VectorText(pair[1]) + ")");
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
  Install<slots::kCreateWorldObject>(services_, &CreateWorldObject);
  Install<slots::kDestroyWorldObject>(services_, &DestroyWorldObject);
  Install<slots::kRelatePositions>(services_, &RelatePositions);
  Install<slots::kComputeOrientation>(services_, &ComputeOrientation);
}

}  // namespace standin
