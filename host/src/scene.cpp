/*
 * Keeps the keyframes of the model's parts and the state of its sounds, and queues events until
 * TakeEvents empties the queue. A sound's end is a point in simulated time: Play sets it,
 * IsPlaying compares it with now, and NoteEndedSounds must be called as time advances for the end
 * to become an event. Handles are positions in sounds_ plus one, so 0 stands for no sound.
 */
#include "standin/scene.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace standin {

void SceneState::SetKeyframe(std::string_view plugin, const char* part,
                             int keyframe, double now) {
  KeyframeMap::iterator entry;
  bool added = false;
  // A shortcut past the lookup in keyframes_. The name is compared again before the remembered
  // entry is used. The shortcut holds iterators into keyframes_, so entries there must not be
  // erased or moved.
  const auto known = partsByText_.find(part);
  if (known != partsByText_.end() &&
      std::strcmp(known->second->first.c_str(), part) == 0) {
    entry = known->second;
  } else {
    std::tie(entry, added) = keyframes_.try_emplace(part, keyframe);
    // Bounds the shortcut: with 10 parts it is emptied once it holds more than 36 entries. Only
    // speed is lost.
    if (partsByText_.size() > 2 * keyframes_.size() + 16) {
      partsByText_.clear();
    }
    partsByText_[part] = entry;
  }
  const bool changed = added || entry->second != keyframe;
  if (changed) ++keyframeChanges_;
  entry->second = keyframe;
  SceneEvent event{SceneEvent::Kind::kKeyframe, now, plugin, entry->first};
  event.keyframe = keyframe;
  event.changed = changed;
  events_.push_back(event);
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
  // players_ runs parallel to sounds_ and must grow with it, as both are indexed by handle - 1.
  players_.emplace_back();
  return static_cast<SoundHandle>(sounds_.size());
}

const Sound* SceneState::SoundOf(SoundHandle handle) const {
  if (handle == 0 || handle > sounds_.size()) return nullptr;
  return &sounds_[handle - 1];
}

Sound* SceneState::Find(SoundHandle handle) {
  return const_cast<Sound*>(std::as_const(*this).SoundOf(handle));
}

bool SceneState::Play(std::string_view plugin, SoundHandle handle, float volume,
                      double now) {
  Sound* sound = Find(handle);
  if (!sound) return false;
  sound->started = true;
  sound->endsAt = now + sound->seconds;
  // endsAwaited_ rises only if no end is pending, so a replay is not counted twice. A 2 s sound
  // played at 10 and again at 11 ends once, at 13.
  if (sound->endNoted) ++endsAwaited_;
  sound->endNoted = false;
  sound->volume = volume;
  sound->player = plugin;
  players_[handle - 1] = plugin;
  events_.push_back({SceneEvent::Kind::kSoundPlayed, now, plugin, sound->name,
                     0, false, handle});
  return true;
}

void SceneState::Stop(std::string_view plugin, SoundHandle handle, double now) {
  Sound* sound = Find(handle);
  // A sound already past its end is left for NoteEndedSounds, which reports it as ended and not as
  // stopped.
  if (!sound || !IsPlaying(handle, now)) return;
  sound->endsAt = now;
  if (!sound->endNoted) --endsAwaited_;
  sound->endNoted = true;
  events_.push_back({SceneEvent::Kind::kSoundStopped, now, plugin, sound->name,
                     0, false, handle});
}

bool SceneState::IsPlaying(SoundHandle handle, double now) const {
  const Sound* sound = SoundOf(handle);
  return sound && sound->started && now < sound->endsAt;
}

void SceneState::NoteEndedSounds(double now) {
  if (endsAwaited_ == 0) return;
  for (size_t i = 0; i < sounds_.size(); ++i) {
    Sound& sound = sounds_[i];
    if (!sound.started || sound.endNoted || now < sound.endsAt) continue;
    sound.endNoted = true;
    --endsAwaited_;
    // Stamped with the time the sound ended, which may lie before now and before events already
    // queued.
    events_.push_back({SceneEvent::Kind::kSoundEnded, sound.endsAt, players_[i],
                       sound.name, 0, false, static_cast<SoundHandle>(i + 1)});
  }
}

std::vector<SceneEvent> SceneState::TakeEvents() {
  return std::exchange(events_, {});
}

void SceneState::TakeEvents(std::vector<SceneEvent>& into) {
  // The swap hands the caller's cleared buffer to events_, so its capacity is used again.
  into.clear();
  into.swap(events_);
}

}  // namespace standin
