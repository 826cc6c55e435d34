// World objects as the host keeps them, and the definition files they are
// built from.
#include "standin/world_objects.h"

#include <iomanip>
#include <sstream>

#include "support/number_text.h"

namespace standin {

WorldObject& WorldObjects::Add(WorldObject object) {
  // The id is copied before object is moved from. An entry already under this id is overwritten.
  const uint32_t id = object.id;
  return objects_[id] = std::move(object);
}

// Keeps the latest kKeptDestroyed destroyed objects findable and drops the oldest beyond that.
// Returns the dropped id so the caller can release its record, or 0 for none, so 0 must not be a
// real id. Call it once per object, or its id is queued twice.
uint32_t WorldObjects::MarkDestroyed(WorldObject& object) {
  object.destroyed = true;
  destroyed_.push_back(object.id);
  if (destroyed_.size() <= kKeptDestroyed) return 0;
  const uint32_t released = destroyed_.front();
  destroyed_.pop_front();
  objects_.erase(released);
  return released;
}

WorldObject* WorldObjects::Find(const ObjectRef* ref) {
  if (!ref || ref->words[0] != kRefKind || ref->words[2] != 0) return nullptr;
  return ById(ref->words[1]);
}

// Also finds destroyed objects not yet dropped; callers must check the flag.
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
    // Windows line endings are accepted.
    if (!content.empty() && content.back() == '\r') content.pop_back();
    start = end + 1;
    // Must come before the comparison: the table holds a null pointer for this line.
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
  // Even one extra blank line is refused.
  if (start != text.size()) {
    *error = "text after line 16";
    return std::nullopt;
  }
  return model;
}

std::string PositionText(const Vector3& v) {
  return "(" + ShortNumberText(v.v[0]) + ", " + ShortNumberText(v.v[1]) + ", " +
         ShortNumberText(v.v[2]) + ")";
}

}  // namespace standin
