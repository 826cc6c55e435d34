// World objects: the short-lived objects of the scene that plug-ins have the
// host build from a definition file (CreateWorldObject), place and orient,
// and destroy again.
//
// A world object's ObjectRef is (3, id, 0); its HostObjectRecord carries the
// same id. The most recently destroyed objects stay listed, marked, so that
// a late use of one is reported as such; older ones are released, as an
// effect makes and destroys objects all through a run.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "abi/records.h"

namespace standin {

struct WorldObject {
  uint32_t id = 0;
  std::string model;           // line 13 of its definition file
  std::string definitionPath;  // as the plug-in gave it
  std::string owner;           // the plug-in that created it
  Vector3 position{};
  Vector3 orientation{};    // radians
  Vector3 firstPosition{};  // where it was first placed
  int placements = 0;       // SetObjectPosition calls
  bool destroyed = false;
};

class WorldObjects {
 public:
  static constexpr uint32_t kRefKind = 3;  // ObjectRef word 0

  // Destroyed objects kept listed, marked; beyond that the oldest go.
  static constexpr size_t kKeptDestroyed = 256;

  WorldObject& Add(WorldObject object);
  // Marks the object destroyed; releases the oldest destroyed one beyond
  // kKeptDestroyed and returns its id (0 for none).
  uint32_t MarkDestroyed(WorldObject& object);
  // The object a reference names, destroyed or not; null for none.
  WorldObject* Find(const ObjectRef* ref);
  WorldObject* ById(uint32_t id);
  const std::map<uint32_t, WorldObject>& All() const { return objects_; }
  size_t LiveCount() const;

 private:
  std::map<uint32_t, WorldObject> objects_;
  std::deque<uint32_t> destroyed_;  // oldest first
};

// The model named by a world-object definition file, which must hold exactly
// the 16 lines the plug-ins write (a line break may be "\n" or "\r\n"). On a
// fault, nullopt with *error saying which line and why.
std::optional<std::string> ParseWorldObjectDefinition(const std::string& text,
                                                      std::string* error);

// A position for the run log, two decimals a component.
std::string PositionText(const Vector3& position);

}  // namespace standin
