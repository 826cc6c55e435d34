/*
 * Turns event kinds into names and back through one table, indexed by the enumerator's value.
 */
#include "standin/run_event.h"

#include <iterator>

namespace standin {

namespace {

// In the order of the enumeration.
constexpr const char* kKindNames[] = {
    "setd",        "datum",          "engine",        "position",
    "orientation", "acceleration",   "radio",         "radio-tuned",
    "lever",       "throttle",       "key",           "key-input",
    "click",       "keyframe",       "sound-played",  "sound-stopped",
    "sound-ended", "object-created", "object-placed", "object-destroyed",
    "error",       "warning",        "call",          "note",
    "run",
};
// Checks the count only: two names in swapped order would still compile.
static_assert(std::size(kKindNames) ==
                  static_cast<size_t>(RunEventKind::kRun) + 1,
              "every kind has a name");

}  // namespace

const char* RunEventKindName(RunEventKind kind) {
  // Unchecked, so the value must be a declared kind.
  return kKindNames[static_cast<size_t>(kind)];
}

// Compares exactly, including case and hyphens; an unknown name gives nullopt.
std::optional<RunEventKind> RunEventKindNamed(const std::string& name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i) {
    if (name == kKindNames[i]) return static_cast<RunEventKind>(i);
  }
  return std::nullopt;
}

}  // namespace standin
