// <keyp> code: a key press, handed to every plug-in's DllKeyEvent; <keyi>
// on|off: what IsKeyInputEnabled answers; and the timeline's lines for the
// keyframes and sounds of the frame.
#include <sstream>
#include <string>

#include "directives.h"
#include "standin/code_names.h"
#include "standin/number_text.h"

namespace standin {

namespace {

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string SecondsText(double seconds) {
  return ShortNumberText(seconds) + " s";
}

// The frame's scene events: keyframe changes that follow one another from
// one plug-in share a line of the log; repeats of a keyframe are left out.
void LogSceneEvents(AircraftRun& run) {
  SceneState& scene = run.Host().Scene();
  scene.NoteEndedSounds(run.Now());
  const std::string* keyframeLineOf = nullptr;
  for (const SceneEvent& event : scene.TakeEvents()) {
    switch (event.kind) {
      case SceneEvent::Kind::kKeyframe: {
        if (!event.changed) break;
        const bool continues =
            keyframeLineOf && *keyframeLineOf == event.plugin;
        const std::string part =
            event.name + " " + std::to_string(event.keyframe);
        RunEvent logged{
            event.plugin,
            RunEventKind::kKeyframe,
            {{"part", event.name}, {"keyframe", std::int64_t{event.keyframe}}},
            (continues ? ", " : "keyframes ") + part};
        logged.continuesLine = continues;
        run.Record(std::move(logged));
        keyframeLineOf = &event.plugin;
        continue;
      }
      case SceneEvent::Kind::kSoundPlayed: {
        const Sound* sound = scene.SoundOf(event.handle);
        std::ostringstream text;
        text << "sound " << InQuotes(event.name) << " plays ("
             << SecondsText(sound->seconds)
             << (sound->fromFile ? "" : ", no file") << ", volume "
             << ShortNumberText(sound->volume) << ")";
        run.Record({event.plugin,
                    RunEventKind::kSoundPlayed,
                    {{"sound", event.name},
                     {"seconds", sound->seconds},
                     {"volume", sound->volume}},
                    text.str()});
        break;
      }
      case SceneEvent::Kind::kSoundStopped:
        run.Record({event.plugin,
                    RunEventKind::kSoundStopped,
                    {{"sound", event.name}},
                    "sound " + InQuotes(event.name) + " stopped"});
        break;
      case SceneEvent::Kind::kSoundEnded:
        run.Record({event.plugin,
                    RunEventKind::kSoundEnded,
                    {{"sound", event.name}},
                    "sound " + InQuotes(event.name) + " ended"});
        break;
    }
    keyframeLineOf = nullptr;
  }
}

}  // namespace

void AddSceneDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  run.AddDirective(
      MakeTag("keyp"),
      [&run, &host](TextStream& items) -> AircraftRun::Reading {
        int code = 0;
        if (!items.ReadInt(&code)) {
          return Refuse(run, items.Place(), "<keyp> takes a key code");
        }
        return {[&run, &host, code] {
          const bool enabled = host.Scene().KeyInputEnabled();
          run.Record({"(event)",
                      RunEventKind::kKey,
                      {{"key", std::int64_t{code}}, {"enabled", enabled}},
                      KeyText(code) + " pressed" +
                          (enabled ? "" : " (key input off)")});
          host.PressKey(code);
        }};
      });
  run.AddDirective(
      MakeTag("keyi"),
      [&run, &host](TextStream& items) -> AircraftRun::Reading {
        std::string state;
        if (!items.ReadText(&state) || (state != "on" && state != "off")) {
          return Refuse(run, items.Place(), "<keyi> takes on or off");
        }
        return {[&run, &host, state] {
          host.Scene().SetKeyInputEnabled(state == "on");
          run.Record({"(event)",
                      RunEventKind::kKeyInput,
                      {{"enabled", state == "on"}},
                      "key input " + state});
        }};
      });
  run.AtFrameEnd([&run] { LogSceneEvents(run); });
}

}  // namespace standin
