// What the user sees, hears and presses, as the stand-in host keeps it:
// whether key input is enabled, the keyframe each named part of the user's
// aircraft model shows, and the sounds the plug-ins load and play. Times are
// the run's simulated seconds; a sound plays for its length from PlaySound
// until then or until StopSound.
//
// A part's name is kept once, when it is first set; a plug-in's name is
// kept as the host gives it (it stays put for the host's life). So an event
// holds no text of its own, and setting a keyframe costs no string.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi/service_table.h"

namespace standin {

struct Sound {
  std::string name;       // as LoadSound was given it
  std::string path;       // the file it was read from, or looked for
  double seconds = 0.0;   // its length
  bool fromFile = false;  // false: no readable file, the default length
  bool started = false;
  double endsAt = 0.0;   // while started: when it stops by itself
  bool endNoted = true;  // its end is already in the events
  float volume = 0.0f;
  std::string player;  // the plug-in that started it last
};

// Its texts are the scene's and the host's: they stay put as long as the
// host.
struct SceneEvent {
  enum class Kind { kKeyframe, kSoundPlayed, kSoundStopped, kSoundEnded };
  Kind kind;
  double at;                // simulated seconds
  std::string_view plugin;  // whose call (for an end: who started the sound)
  std::string_view name;    // the part, or the sound's name
  int keyframe = 0;         // kKeyframe
  bool changed = false;     // kKeyframe: the part showed another one before
  SoundHandle handle = 0;
};

class SceneState {
 public:
  // The length of a sound without a readable file.
  static constexpr double kDefaultSoundSeconds = 1.0;

  SceneState() = default;
  // Its events and index point into its own tree of parts.
  SceneState(const SceneState&) = delete;
  SceneState& operator=(const SceneState&) = delete;

  bool KeyInputEnabled() const { return keyInputEnabled_; }
  void SetKeyInputEnabled(bool enabled) { keyInputEnabled_ = enabled; }

  // `plugin` is kept as given (see above).
  void SetKeyframe(std::string_view plugin, const char* part, int keyframe,
                   double now);
  // The keyframe the part shows, nullopt before any was set.
  std::optional<int> Keyframe(const std::string& part) const;
  const std::map<std::string, int>& Keyframes() const { return keyframes_; }
  // Counts the times a part was added or showed another keyframe: while it
  // stays, Keyframes() is as it was.
  uint64_t KeyframeChanges() const { return keyframeChanges_; }

  // Handles count from 1, one per name; 0 is never given out.
  SoundHandle HandleOf(const std::string& name) const;
  SoundHandle AddSound(Sound sound);
  const Sound* SoundOf(SoundHandle handle) const;
  // Starts (or restarts) the sound; false for a handle never given out.
  bool Play(std::string_view plugin, SoundHandle handle, float volume,
            double now);
  // Stops the sound if it plays; anything else is left alone.
  void Stop(std::string_view plugin, SoundHandle handle, double now);
  bool IsPlaying(SoundHandle handle, double now) const;
  // Adds an event for each sound that has run out by now.
  void NoteEndedSounds(double now);

  // Everything that happened since the events were last taken.
  const std::vector<SceneEvent>& Events() const { return events_; }
  std::vector<SceneEvent> TakeEvents();
  // The same into `into`, whose room the scene keeps for the next events:
  // taking them every frame allocates nothing once both have grown.
  void TakeEvents(std::vector<SceneEvent>& into);

 private:
  using KeyframeMap = std::map<std::string, int>;
  Sound* Find(SoundHandle handle);

  bool keyInputEnabled_ = true;
  KeyframeMap keyframes_;
  uint64_t keyframeChanges_ = 0;
  // The parts by the address of the name a plug-in passed, checked against
  // the name each time: a plug-in passes the same text every frame. Emptied
  // when it outgrows the parts (names passed from ever new addresses).
  std::unordered_map<const char*, KeyframeMap::iterator> partsByText_;
  std::deque<Sound> sounds_;  // handle n is sounds_[n - 1]; names stay put
  std::vector<std::string_view> players_;  // who started sounds_[n - 1]
  // Sounds started whose end is not in the events yet: while none, no
  // frame need look for ends.
  size_t endsAwaited_ = 0;
  std::vector<SceneEvent> events_;
};

}  // namespace standin
