// The run's timeline: a line on the terminal for what happened in a frame,
// chosen and shortened for a person. The trace keeps every event whole.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standin/run_event.h"

namespace standin {

struct TimelineOptions {
  // Plug-ins or kinds of event (TimelineKinds) to show; empty: all.
  std::set<std::string> only;
  // No lines at all: the run's reports and summary are said elsewhere.
  bool quiet = false;
  // Told, just before each line is written, whose it is and its kind of
  // event (a word of TimelineKinds, or "" for a report or a note): the
  // live panel filters its lines as --only does.
  std::function<void(const std::string& source, const std::string& kind)>
      beforeLine = nullptr;
};

// The words --only takes for kinds of event: datum, key, click, keyframe,
// sound, object, radio, engine, throttle, position.
const std::vector<std::string>& TimelineKinds();

class Timeline {
 public:
  explicit Timeline(std::ostream& out) : out_(out) {}
  void SetOptions(TimelineOptions options) { options_ = std::move(options); }
  void SetTimeDecimals(int decimals) {
    timeDecimals_ = decimals;
    timeTextOf_.reset();
  }

  // An event of frame `frame` at `now`. Keyframe changes of one plug-in in
  // one frame share a line; unless keyframes alone are asked for, a
  // movement shows only its first and last keyframe.
  void Show(const RunEvent& event, double now, int frame);
  // After the frame's events: movements that came to rest are told.
  void EndFrame(double now, int frame);
  // Ends the line that events may still continue.
  void FinishLine();

 private:
  struct Movement {
    int first = 0, last = 0;
    int lastFrame = 0;
    double since = 0, lastTime = 0;
  };
  bool Shows(const RunEvent& event) const;
  void StartLine(const std::string& source, const char* kind, double now);

  std::ostream& out_;
  TimelineOptions options_;
  int timeDecimals_ = 2;
  // The time the lines of a frame start with, made once a frame.
  std::optional<double> timeTextOf_;
  std::string timeText_;
  std::string openLine_;
  std::string openKeyframesOf_;        // the plug-in whose keyframes it holds
  std::string openSource_, openKind_;  // whose the open line is, and its kind
  std::map<std::pair<std::string, std::string>, Movement> moving_;
};

}  // namespace standin
