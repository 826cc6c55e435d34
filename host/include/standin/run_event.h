// One thing that happened in a run: a line of the timeline and a record of
// the trace (docs/trace-format.md lists the kinds and their fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin {

// What happened; each kind has its name in the trace.
enum class RunEventKind {
  kPublished,     // "setd": a datum a plug-in published, when it changed
  kDatum,         // the definition's <datm>
  kEngine,        // <engn>
  kPosition,      // <posn>
  kOrientation,   // <ornt>
  kAcceleration,  // <accl>
  kRadio,         // <radi>
  kRadioTuned,    // a radio a gauge click tuned
  kLever,         // <levr>
  kThrottle,      // the throttle linkage, when it shows another value
  kKey,           // <keyp>
  kKeyInput,      // <keyi>
  kClick,         // <clik>
  kKeyframe,      // a part shows another keyframe
  kSoundPlayed,
  kSoundStopped,
  kSoundEnded,
  kObjectCreated,  // a world object
  kObjectPlaced,
  kObjectDestroyed,
  kError,  // a report of the host
  kWarning,
  kCall,  // a service call, with --log-calls
  kNote,  // a line of the host's own
  kRun,   // what was run: the aircraft, its stop time, step and clock
};

// The kind's name in traces ("setd", "sound-played", ...).
const char* RunEventKindName(RunEventKind kind);
// The kind a trace names; nullopt for a name no kind has.
std::optional<RunEventKind> RunEventKindNamed(const std::string& name);

struct RunEvent {
  // A field's value at full precision.
  using Value = std::variant<std::int64_t, double, std::string, bool>;
  struct Field {
    const char* name;  // a literal: one of the trace's columns
    Value value;
  };

  // The plug-in that did it, "(event)" for the definition's timed events,
  // "(throttle)" for the throttle linkage, "(host)" for the host itself.
  std::string source;
  RunEventKind kind = RunEventKind::kNote;
  std::vector<Field> fields;
  // The timeline's words. A line that continues the one before (keyframes
  // of one plug-in in one frame) starts with ", ".
  std::string text;
  bool continuesLine = false;
  // Set by the run.
  double time = 0.0;
  int frame = 0;
};

// Fields x, y and z of a vector.
inline void AddXyz(RunEvent* event, const double* v) {
  event->fields.push_back({"x", v[0]});
  event->fields.push_back({"y", v[1]});
  event->fields.push_back({"z", v[2]});
}

}  // namespace standin
