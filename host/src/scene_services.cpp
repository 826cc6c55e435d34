// Services about what the user sees, hears and presses: key input, the
// keyframes of the aircraft model's parts and sounds.
#include <cstring>
#include <sstream>

#include "host_internals.h"
#include "standin/wave_file.h"
#include "support/number_text.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

std::string SecondsText(double seconds) { return NumberText(seconds) + " s"; }

// A sound's length from its file; the default, with a warning, without one.
Sound ReadSound(const std::string& name) {
  Sound sound;
  sound.name = name;
  sound.path = Host().ResolvePath(name);
  // Set before the file is tried, so that an unreadable file and one that is no valid wave both
  // reach the warning below with a usable length. The text in why then tells which step failed.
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
  Host().ReportWarning(ReportKind::kPluginFile,
                       "LoadSound: " + sound.path + ": " + why +
                           "; it plays for the default " +
                           SecondsText(sound.seconds));
  return sound;
}

SoundHandle LoadSound(const char* name) {
  // Recorded before the argument is checked, so a refused call shows up in the record too. The
  // other services here keep the same order.
  Internals().Record(slots::kLoadSound, "LoadSound", Quoted(name));
  if (!name) {
    Host().ReportError(ReportKind::kServiceArgument,
                       "LoadSound without a name");
    return 0;
  }
  SceneState& scene = Host().Scene();
  // Loading a name again returns its first handle without reading the file again, so a plug-in
  // that loads one sound twice shares a single playing state.
  if (const SoundHandle known = scene.HandleOf(name)) return known;
  // A file that could not be read still yields a valid handle, since ReadSound falls back to the
  // default length. Only a null name returns 0.
  return scene.AddSound(ReadSound(name));
}

void StopSound(SoundHandle handle) {
  Internals().Record(slots::kStopSound, "StopSound", handle);
  // Stop ignores an unknown handle and a sound that is not playing, so neither gives a warning
  // here, unlike in PlaySound.
  Host().Scene().Stop(Internals().CallingPlugin(), handle,
                      Host().SimulatedTime());
}

int IsSoundPlaying(SoundHandle handle) {
  Internals().Record(slots::kIsSoundPlaying, "IsSoundPlaying", handle);
  // An unknown handle and a sound never started both answer 0, as does a sound whose end time has
  // just been reached.
  return Host().Scene().IsPlaying(handle, Host().SimulatedTime()) ? 1 : 0;
}

void PlaySound(SoundHandle handle, float volume) {
  Internals().Record(slots::kPlaySound, "PlaySound", handle, SixDigits(volume));
  // Play returns false only for a handle outside 1 to the number of sounds, and then it has
  // changed nothing and queued no event.
  if (!Host().Scene().Play(Internals().CallingPlugin(), handle, volume,
                           Host().SimulatedTime())) {
    Host().ReportWarning(ReportKind::kServiceArgument,
                         "PlaySound of handle " + std::to_string(handle) +
                             ", which LoadSound never gave");
  }
}

int IsKeyInputEnabled() {
  Internals().Record(slots::kIsKeyInputEnabled, "IsKeyInputEnabled");
  return Host().Scene().KeyInputEnabled() ? 1 : 0;
}

void SetPartKeyframe(ObjectRef* vehicle, const char* partName, int keyframe) {
  Internals().Record(slots::kSetPartKeyframe, "SetPartKeyframe", vehicle,
                     Quoted(partName ? partName : ""), keyframe);
  // The vehicle is checked before the part name, so a call with both wrong reports only the
  // vehicle. Either error leaves the keyframes untouched.
  if (!Host().IsUserVehicle(vehicle)) {
    Host().ReportError(ReportKind::kServiceArgument,
                       "SetPartKeyframe for " + RefText(vehicle) +
                           ", which is not the user's aircraft");
    return;
  }
  if (!partName) {
    Host().ReportError(ReportKind::kServiceArgument,
                       "SetPartKeyframe without a part name");
    return;
  }
  Host().Scene().SetKeyframe(Internals().CallingPlugin(), partName, keyframe,
                             Host().SimulatedTime());
}

}  // namespace

// Install compares each function's type with its slot at compile time, so changing a signature
// above without changing the slot stops the build.
void StandInHost::InstallSceneServices() {
  Install<slots::kLoadSound, &LoadSound>(services_);
  Install<slots::kStopSound, &StopSound>(services_);
  Install<slots::kIsSoundPlaying, &IsSoundPlaying>(services_);
  Install<slots::kPlaySound, &PlaySound>(services_);
  Install<slots::kIsKeyInputEnabled, &IsKeyInputEnabled>(services_);
  Install<slots::kSetPartKeyframe, &SetPartKeyframe>(services_);
}

void StandInHost::PressKey(int keyCode) {
  for (auto& plugin : plugins_) {
    // Tested anew for each plug-in just before its call, so one marked killed while an earlier
    // plug-in handled the key is skipped.
    if (plugin->initialised && !plugin->killed) DllKeyEvent(*plugin, keyCode);
  }
}

}  // namespace standin
