// Services about what the user sees, hears and presses: key input, the
// keyframes of the aircraft model's parts and sounds; the directives that
// press keys and switch key input; and the run log's lines for them.
#include <cstring>
#include <sstream>

#include "host_internals.h"
#include "standin/aircraft_run.h"
#include "standin/number_text.h"
#include "standin/untrusted_file.h"
#include "standin/wave_file.h"

namespace standin {

namespace {

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string SecondsText(double seconds) { return NumberText(seconds) + " s"; }

// A sound's length from its file; the default, with a warning, without one.
Sound ReadSound(const std::string& name) {
  Sound sound;
  sound.name = name;
  sound.path = Host().ResolvePath(name);
  sound.seconds = SceneState::kDefaultSoundSeconds;
  std::string why;
  const std::optional<std::string> bytes =
      ReadUntrustedFile(sound.path, kSoundFile, &why);
  if (bytes) {
    if (const std::optional<WaveInfo> wave = ParseWave(*bytes, &why)) {
      sound.seconds = wave->Seconds();
      sound.fromFile = true;
      return sound;
    }
  }
  Host().ReportWarning("LoadSound: " + sound.path + ": " + why +
                       "; it plays for the default " +
                       SecondsText(sound.seconds));
  return sound;
}

SoundHandle LoadSound(const char* name) {
  Internals().Record(slots::kLoadSound, "LoadSound", Quoted(name));
  if (!name) {
    Host().ReportError("LoadSound without a name");
    return 0;
  }
  SceneState& scene = Host().Scene();
  if (const SoundHandle known = scene.HandleOf(name)) return known;
  return scene.AddSound(ReadSound(name));
}

void StopSound(SoundHandle handle) {
  Internals().Record(slots::kStopSound, "StopSound", handle);
  Host().Scene().Stop(Internals().CallingPlugin(), handle,
                      Host().SimulatedTime());
}

int IsSoundPlaying(SoundHandle handle) {
  Internals().Record(slots::kIsSoundPlaying, "IsSoundPlaying", handle);
  return Host().Scene().IsPlaying(handle, Host().SimulatedTime()) ? 1 : 0;
}

void PlaySound(SoundHandle handle, float volume) {
  Internals().Record(slots::kPlaySound, "PlaySound", handle, SixDigits(volume));
  if (!Host().Scene().Play(Internals().CallingPlugin(), handle, volume,
                           Host().SimulatedTime())) {
    Host().ReportWarning("PlaySound of handle " + std::to_string(handle) +
                         ", which LoadSound never gave");
  }
}

int IsKeyInputEnabled() {
  Internals().Record(slots::kIsKeyInputEnabled, "IsKeyInputEnabled");
  return Host().Scene().KeyInputEnabled() ? 1 : 0;
}

void SetPartKeyframe(ObjectRef* vehicle, const char* partName, int keyframe) {
  const std::string part = partName ? partName : "";
  Internals().Record(slots::kSetPartKeyframe, "SetPartKeyframe", vehicle,
                     Quoted(part), keyframe);
  if (!Host().IsUserVehicle(vehicle)) {
    Host().ReportError("SetPartKeyframe for " + RefText(vehicle) +
                       ", which is not the user's aircraft");
    return;
  }
  if (!partName) {
    Host().ReportError("SetPartKeyframe without a part name");
    return;
  }
  Host().Scene().SetKeyframe(Internals().CallingPlugin(), part, keyframe,
                             Host().SimulatedTime());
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
            "keyframe",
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
             << NumberText(sound->volume) << ")";
        run.Record({event.plugin,
                    "sound-played",
                    {{"sound", event.name},
                     {"seconds", sound->seconds},
                     {"volume", sound->volume}},
                    text.str()});
        break;
      }
      case SceneEvent::Kind::kSoundStopped:
        run.Record({event.plugin,
                    "sound-stopped",
                    {{"sound", event.name}},
                    "sound " + InQuotes(event.name) + " stopped"});
        break;
      case SceneEvent::Kind::kSoundEnded:
        run.Record({event.plugin,
                    "sound-ended",
                    {{"sound", event.name}},
                    "sound " + InQuotes(event.name) + " ended"});
        break;
    }
    keyframeLineOf = nullptr;
  }
}

}  // namespace

void StandInHost::InstallSceneServices() {
  Install<slots::kLoadSound>(services_, &LoadSound);
  Install<slots::kStopSound>(services_, &StopSound);
  Install<slots::kIsSoundPlaying>(services_, &IsSoundPlaying);
  Install<slots::kPlaySound>(services_, &PlaySound);
  Install<slots::kIsKeyInputEnabled>(services_, &IsKeyInputEnabled);
  Install<slots::kSetPartKeyframe>(services_, &SetPartKeyframe);
}

void StandInHost::PressKey(int keyCode) {
  for (auto& plugin : plugins_) {
    if (plugin->initialised && !plugin->killed) DllKeyEvent(*plugin, keyCode);
  }
}

void AddSceneDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // <keyp> code: a key press, handed to every plug-in's DllKeyEvent.
  run.AddDirective(
      MakeTag("keyp"),
      [&run, &host](TextStream& items,
                    std::string* error) -> AircraftRun::Action {
        int code = 0;
        if (!items.ReadInt(&code)) {
          *error = items.Where() + ": <keyp> takes a key code";
          return {};
        }
        return [&run, &host, code] {
          const bool enabled = host.Scene().KeyInputEnabled();
          run.Record({"(event)",
                      "key",
                      {{"key", std::int64_t{code}}, {"enabled", enabled}},
                      "key " + std::to_string(code) + " pressed" +
                          (enabled ? "" : " (key input off)")});
          host.PressKey(code);
        };
      });
  // <keyi> on|off: what IsKeyInputEnabled answers.
  run.AddDirective(
      MakeTag("keyi"),
      [&run, &host](TextStream& items,
                    std::string* error) -> AircraftRun::Action {
        std::string state;
        if (!items.ReadText(&state) || (state != "on" && state != "off")) {
          *error = items.Where() + ": <keyi> takes on or off";
          return {};
        }
        return [&run, &host, state] {
          host.Scene().SetKeyInputEnabled(state == "on");
          run.Record({"(event)",
                      "key-input",
                      {{"enabled", state == "on"}},
                      "key input " + state});
        };
      });
  run.AtFrameEnd([&run] { LogSceneEvents(run); });
}

}  // namespace standin
