/*
 * Turns run events into log lines, keeping one line open at a time so that later events can be
 * appended to it. Show filters an event, then extends the open line or starts a new one, which
 * first writes out the old. Unless keyframes are selected by kind, their changes are folded per
 * source and part: the first is printed at once, close followers only update the movement's entry,
 * and EndFrame reports where it stopped. EndFrame has to follow the frame's Show calls, as it also
 * closes the open line.
 */
#include "definition/timeline.h"

#include <algorithm>

#include "support/number_text.h"
#include "support/terminal_text.h"

namespace standin {

namespace {

// The kind word --only takes for an event, or "" for one no word selects
// (reports and notes, always shown).
const char* KindWord(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::kPublished:
    case RunEventKind::kDatum:
      return "datum";
    case RunEventKind::kKey:
    case RunEventKind::kKeyInput:
      return "key";
    case RunEventKind::kClick:
      return "click";
    case RunEventKind::kKeyframe:
      return "keyframe";
    case RunEventKind::kSoundPlayed:
    case RunEventKind::kSoundStopped:
    case RunEventKind::kSoundEnded:
      return "sound";
    case RunEventKind::kObjectCreated:
    case RunEventKind::kObjectPlaced:
    case RunEventKind::kObjectDestroyed:
      return "object";
    case RunEventKind::kRadio:
    case RunEventKind::kRadioTuned:
      return "radio";
    case RunEventKind::kEngine:
      return "engine";
    case RunEventKind::kLever:
    case RunEventKind::kThrottle:
      return "throttle";
    case RunEventKind::kPosition:
    case RunEventKind::kOrientation:
    case RunEventKind::kAcceleration:
      return "position";
    // A kind without a case here gets the empty word, and so passes an --only filter unasked.
    default:
      return "";
  }
}

// A change of keyframe this many frames after the last one continues the
// movement.
constexpr int kMovementGapFrames = 2;

}  // namespace

const std::vector<std::string>& TimelineKinds() {
  static const std::vector<std::string> kinds = {
      "datum",  "key",   "click",  "keyframe", "sound",
      "object", "radio", "engine", "throttle", "position"};
  return kinds;
}

bool Timeline::Shows(const RunEvent& event) const {
  if (options_.quiet) return false;
  if (options_.only.empty()) return true;
  const std::string kind = KindWord(event.kind);
  // A kind without a word passes the filter, except kCall, which needs its source named.
  return options_.only.count(event.source) > 0 ||
         (!kind.empty() && options_.only.count(kind) > 0) ||
         (kind.empty() && event.kind != RunEventKind::kCall);
}

void Timeline::StartLine(const std::string& source, const char* kind,
                         double now) {
  FinishLine();
  openSource_ = source;
  openKind_ = kind;
  // "   2.35 s  fxspawner      ": the time right-aligned in 7, the source
  // left-aligned in 14.
  if (timeTextOf_ != now) {
    timeText_ = TimeText(now, timeDecimals_);
    timeTextOf_ = now;
  }
  openLine_.assign(timeText_.size() < 7 ? 7 - timeText_.size() : 0, ' ');
  openLine_ += timeText_;
  openLine_ += " s  ";
  // Names and texts from plug-ins and the aircraft's files are shown
  // escaped: a line break in one must not forge a line of the log.
  const size_t sourceStart = openLine_.size();
  AppendTerminalText(openLine_, source);
  const size_t sourceWidth = openLine_.size() - sourceStart;
  if (sourceWidth < 14) openLine_.append(14 - sourceWidth, ' ');
  openLine_ += ' ';
}

void Timeline::Show(const RunEvent& event, double now, int frame) {
  if (!Shows(event)) return;
  if (event.kind != RunEventKind::kKeyframe) {
    if (!event.continuesLine || openLine_.empty()) {
      StartLine(event.source, KindWord(event.kind), now);
      openKeyframesOf_.clear();
    }
    AppendTerminalText(openLine_, event.text);
    return;
  }
  std::string part;
  int keyframe = 0;
  // The fields are told apart by type, not by name: the last string is the part, the last whole
  // number the keyframe.
  for (const RunEvent::Field& field : event.fields) {
    if (auto text = std::get_if<std::string>(&field.value)) part = *text;
    if (auto whole = std::get_if<std::int64_t>(&field.value)) {
      keyframe = static_cast<int>(*whole);
    }
  }
  const bool fold = options_.only.count("keyframe") == 0;
  if (fold) {
    auto [movement, started] = moving_.try_emplace({event.source, part});
    Movement& m = movement->second;
    // A new entry holds no last frame yet, so started is tested first. A gap of 2, as from frame
    // 10 to 12, still only updates the entry.
    if (!started && frame - m.lastFrame <= kMovementGapFrames) {
      m.last = keyframe;
      m.lastFrame = frame;
      m.lastTime = now;
      return;
    }
    m = {keyframe, keyframe, frame, now, now};
  }
  // event.text is not used here: its leading ", " or "keyframes " was chosen before folding, and
  // the change it continues may not have been printed.
  if (openKeyframesOf_ == event.source && !openLine_.empty()) {
    openLine_ += ", ";
  } else {
    StartLine(event.source, "keyframe", now);
    openLine_ += "keyframes ";
    // Set after StartLine, whose FinishLine clears it.
    openKeyframesOf_ = event.source;
  }
  AppendTerminalText(openLine_, part);
  openLine_ += " " + std::to_string(keyframe);
}

void Timeline::EndFrame(double now, int frame) {
  for (auto it = moving_.begin(); it != moving_.end();) {
    const Movement& m = it->second;
    // A movement last changed in frame 10 is kept at the end of frame 11 (1 < 2) and ended at that
    // of frame 12, when Show has had its chance to continue it.
    if (frame - m.lastFrame < kMovementGapFrames) {
      ++it;
      continue;
    }
    // A single change, or a movement back to its first keyframe, adds nothing to the line already
    // printed.
    if (m.last != m.first) {
      StartLine(it->first.first, "keyframe", now);
      AppendTerminalText(openLine_, it->first.second);
      openLine_ += " reached keyframe " + std::to_string(m.last) + " at " +
                   TimeText(m.lastTime, timeDecimals_) + " s (from " +
                   std::to_string(m.first) + " at " +
                   TimeText(m.since, timeDecimals_) + " s)";
      openKeyframesOf_.clear();
    }
    it = moving_.erase(it);
  }
  FinishLine();
}

void Timeline::FinishLine() {
  if (openLine_.empty()) return;
  if (options_.beforeLine) options_.beforeLine(openSource_, openKind_);
  out_ << openLine_ << "\n";
  out_.flush();
  openLine_.clear();
  openKeyframesOf_.clear();
}

}  // namespace standin
