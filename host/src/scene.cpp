/*
 * Keeps the part keyframes and the sounds, and logs what happens to them as events until
 * TakeEvents empties the log. There is no clock here: callers pass the time in, and a sound that
 * runs out is logged only when NoteEndedSounds is next called. A handle is the sound's index plus
 * one, which leaves 0 for none, so sounds must not be removed or reordered.
 */
#include "standin/scene.h"

#include <utility>

namespace standin {

void SceneState::SetKeyframe(const std::string& plugin, const std::string& part,
                             int keyframe, double now) {
  // emplace leaves an existing entry alone, so the old value can still be compared: 5 stored and 7
  // given counts as changed. An unchanged keyframe is logged too.
  auto [entry, added] = keyframes_.emplace(part, keyframe);
  const bool changed = added || entry->second != keyframe;
  entry->second = keyframe;
  SceneEvent event{SceneEvent::Kind::kKeyframe, now, plugin, part};
  event.keyframe = keyframe;
  event.changed = changed;
  events_.push_back(std::move(event));
}

std::optional<int> SceneState::Keyframe(const std::string& part) const {
  auto found = keyframes_.find(part);
  if (found == keyframes_.end()) return std::nullopt;
  return found->second;
}

SoundHandle SceneState::HandleOf(const std::string& name) const {
  for (size_t i = 0; i < sounds_.size(); ++i) {
    if (sounds_[i].name == name) return static_cast<SoundHandle>(i + 1);
  }
  return 0;
}

SoundHandle SceneState::AddSound(Sound sound) {
  sounds_.push_back(std::move(sound));
  return static_cast<SoundHandle>(sounds_.size());
}

const Sound* SceneState::SoundOf(SoundHandle handle) const {
  if (handle == 0 || handle > sounds_.size()) return nullptr;
  return &sounds_[handle - 1];
}

Sound* SceneState::Find(SoundHandle handle) {
  return const_cast<Sound*>(std::as_const(*this).SoundOf(handle));
}

// Playing again restarts the sound without logging an end for the earlier run. A 2.5 s sound
// started at 10 ends at 12.5.
bool SceneState::Play(const std::string& plugin, SoundHandle handle,
                      float volume, double now) {
  Sound* sound = Find(handle);
  if (!sound) return false;
  sound->started = true;
  sound->endsAt = now + sound->seconds;
  sound->endNoted = false;
  sound->volume = volume;
  sound->player = plugin;
  events_.push_back({SceneEvent::Kind::kSoundPlayed, now, plugin, sound->name,
                     0, false, handle});
  return true;
}

void SceneState::Stop(const std::string& plugin, SoundHandle handle,
                      double now) {
  Sound* sound = Find(handle);
  if (!sound || !IsPlaying(handle, now)) return;
  sound->endsAt = now;
  // Keeps NoteEndedSounds from logging an end as well as the stop.
  sound->endNoted = true;
  events_.push_back({SceneEvent::Kind::kSoundStopped, now, plugin, sound->name,
                     0, false, handle});
}

bool SceneState::IsPlaying(SoundHandle handle, double now) const {
  const Sound* sound = SoundOf(handle);
  // The end time itself no longer counts as playing, which matches the test in NoteEndedSounds.
  return sound && sound->started && now < sound->endsAt;
}

void SceneState::NoteEndedSounds(double now) {
  for (size_t i = 0; i < sounds_.size(); ++i) {
    Sound& sound = sounds_[i];
    if (!sound.started || sound.endNoted || now < sound.endsAt) continue;
    sound.endNoted = true;
    // Carries the time the sound ended, not the time of this call, so the log need not be in time
    // order.
    events_.push_back({SceneEvent::Kind::kSoundEnded, sound.endsAt,
                       sound.player, sound.name, 0, false,
                       static_cast<SoundHandle>(i + 1)});
  }
}

std::vector<SceneEvent> SceneState::TakeEvents() {
  return std::exchange(events_, {});
}

}  // namespace standin
