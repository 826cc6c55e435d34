// <keyp> code: a key press, handed to every plug-in's DllKeyEvent; <keyi>
// on|off: what IsKeyInputEnabled answers; and the timeline's lines for the
// keyframes and sounds of the frame.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "directives.h"
#include "standin/code_names.h"
#include "support/number_text.h"

namespace standin {

namespace {

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string SecondsText(double seconds) {
  return ShortNumberText(seconds) + " s";
}

// The frame's scene events: keyframe changes that follow one another from
// one plug-in share a line of the log; repeats of a keyframe are left out.
// `taken` keeps its room from frame to frame.
void LogSceneEvents(AircraftRun& run, std::vector<SceneEvent>& taken) {
  SceneState& scene = run.Host().Scene();
  scene.NoteEndedSounds(run.Now());
  scene.TakeEvents(taken);
  const std::string_view* keyframeLineOf = nullptr;
  for (const SceneEvent& event : taken) {
    switch (event.kind) {
      case SceneEvent::Kind::kKeyframe: {
        if (!event.changed) break;
        const bool continues =
            keyframeLineOf && *keyframeLineOf == event.plugin;
        const std::string name(event.name);
        const std::string part = name + " " + std::to_string(event.keyframe);
        RunEvent logged{
            std::string(event.plugin),
            RunEventKind::kKeyframe,
            {{"part", name}, {"keyframe", std::int64_t{event.keyframe}}},
            (continues ? ", " : "keyframes ") + part};
        logged.continuesLine = continues;
        run.Record(std::move(logged));
        keyframeLineOf = &event.plugin;
        continue;
      }
      case SceneEvent::Kind::kSoundPlayed: {
        const Sound* sound = scene.SoundOf(event.handle);
        std::ostringstream text;
        const std::string name(event.name);
        text << "sound " << InQuotes(name) << " plays ("
             << SecondsText(sound->seconds)
             << (sound->fromFile ? "" : ", no file") << ", volume "
             << ShortNumberText(sound->volume) << ")";
        run.Record({std::string(event.plugin),
                    RunEventKind::kSoundPlayed,
                    {{"sound", name},
                     {"seconds", sound->seconds},
                     {"volume", sound->volume}},
                    text.str()});
        break;
      }
      case SceneEvent::Kind::kSoundStopped: {
        const std::string name(event.name);
        run.Record({std::string(event.plugin),
                    RunEventKind::kSoundStopped,
                    {{"sound", name}},
                    "sound " + InQuotes(name) + " stopped"});
        break;
      }
      case SceneEvent::Kind::kSoundEnded: {
        const std::string name(event.name);
        run.Record({std::string(event.plugin),
                    RunEventKind::kSoundEnded,
                    {{"sound", name}},
                    "sound " + InQuotes(name) + " ended"});
        break;
      }
    }
    keyframeLineOf = nullptr;
  }
}

// Keys pressed in the frame are noted for the run's summary when no plug-in
// that takes keys changed anything the run shows in that frame: the host
// cannot see inside a plug-in, only what it does (a movement keyanim starts
// shows as a keyframe in the key's frame).
void WatchKeys(AircraftRun& run) {
  struct Watch {
    std::vector<std::string> pressed;  // this frame's keys, as shown
    bool reacted = false;
  };
  auto watch = std::make_shared<Watch>();
  StandInHost& host = run.Host();
  run.OnEvent([watch, &host](const RunEvent& event) {
    if (watch->pressed.empty() || watch->reacted) return;
    switch (event.kind) {
      case RunEventKind::kPublished:
      case RunEventKind::kRadioTuned:
      case RunEventKind::kKeyframe:
      case RunEventKind::kSoundPlayed:
      case RunEventKind::kSoundStopped:
      case RunEventKind::kObjectCreated:
      case RunEventKind::kObjectPlaced:
      case RunEventKind::kObjectDestroyed:
        break;
      default:
        return;
    }
    for (const auto& plugin : host.Plugins()) {
      if (plugin->name == event.source &&
          plugin->Callback<DllKeyEventFn>(kDllKeyEvent)) {
        watch->reacted = true;
      }
    }
  });
  run.AtFrameEnd([watch, &run] {
    if (!watch->reacted) {
      for (const std::string& key : watch->pressed) {
        run.NoteIdleInput(AircraftRun::IdleInput::kKey, key);
      }
    }
    watch->pressed.clear();
    watch->reacted = false;
  });
  run.AddDirective(
      MakeTag("keyp"),
      [&run, &host, watch](TextStream& items) -> AircraftRun::Reading {
        int code = 0;
        if (!items.ReadInt(&code)) {
          return Refuse(run, items.Place(), "<keyp> takes a key code");
        }
        run.NoteKeyOfDefinition(code);
        return {[&run, &host, watch, code] {
          const bool enabled = host.Scene().KeyInputEnabled();
          const std::string key =
              KeyText(code) + (enabled ? "" : " (key input off)");
          run.Record({"(event)",
                      RunEventKind::kKey,
                      {{"key", std::int64_t{code}}, {"enabled", enabled}},
                      KeyText(code) + " pressed" +
                          (enabled ? "" : " (key input off)")});
          if (run.Running()) watch->pressed.push_back(key);
          host.PressKey(code);
        }};
      });
}

}  // namespace

void AddSceneDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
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
  run.AtFrameEnd([&run, taken = std::make_shared<std::vector<SceneEvent>>()] {
    LogSceneEvents(run, *taken);
  });
  // After the scene's own hook, so that the frame's keyframes and sounds
  // have been recorded when its keys are judged.
  WatchKeys(run);
}

}  // namespace standin
