// Running a loaded definition frame by frame, logging what the plug-ins
// publish, and shutting it down.
#include "standin/aircraft_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <thread>

#include "standin/tag_text.h"

namespace standin {

// Steps run in the order they were added, after the frame's due events and before the first object
// gets its time slice.
void AircraftRun::BeforeTimeSlices(std::function<void()> step) {
  beforeTimeSlices_.push_back(std::move(step));
}

void AircraftRun::AfterTimeSlices(std::function<void()> step) {
  afterTimeSlices_.push_back(std::move(step));
}

// Hooks run after the frame's log lines are written but before its messages and calls are cleared,
// so they can still read both.
void AircraftRun::AtFrameEnd(std::function<void()> hook) {
  frameEndHooks_.push_back(std::move(hook));
}

void AircraftRun::LogLine(const std::string& who, const std::string& what) {
  if (!running_) return;  // the definition's starting state is not news
  std::ostringstream line;
  line << std::fixed << std::setprecision(2) << std::setw(7) << now_ << " s  "
       << std::left << std::setw(14) << who << " " << what << "\n";
  log_ << line.str();
  log_.flush();
}

void AircraftRun::LogPublishedValues(size_t firstMessage) {
  const auto& messages = host_.Bus().Messages();
  for (size_t i = firstMessage; i < messages.size(); ++i) {
    const DataMessage message = messages[i].Message();
    if (message.id != tags::kSetData) continue;
    // The value is looked up on the bus and not taken from the message, so a datum set twice in
    // one frame is logged with what the bus holds at this point.
    const auto datum = host_.Bus().Find(message.receiver, message.dataTag);
    if (!datum) continue;
    const std::string value = DatumText(*datum);
    auto& last = lastLogged_[{message.receiver, message.dataTag}];
    // lastLogged_ persists across frames, so a plug-in that publishes the same value every frame
    // gives one line until the value changes.
    if (last == value) continue;
    last = value;
    LogLine(messages[i].sender, "setd " + TagText(message.receiver) + "/" +
                                    TagText(message.dataTag) + " = " + value);
  }
}

int AircraftRun::Run(const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const double step = options.stepSeconds;
  // Rounding guards against quotients that fall just short: 0.3 / 0.1 can come out slightly under
  // 3 and would lose a frame if cut off. The step must be above zero.
  const int frames = static_cast<int>(std::llround(options.stopSeconds / step));
  size_t nextEvent = 0;
  // The stable sort keeps events of equal time in the order they were added.
  std::stable_sort(
      events_.begin(), events_.end(),
      [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
  host_.TakeRunEvents();  // what happened while loading is not news
  running_ = true;
  for (int frame = 1; frame <= frames; ++frame) {
    // Multiplying, instead of adding the step each time, keeps rounding errors from piling up over
    // a long run.
    now_ = frame * step;
    host_.SetSimulatedTime(now_);
    if (options.realTime) {
      // Waits for a moment counted from the start, so a slow frame does not push back all later
      // ones.
      std::this_thread::sleep_until(started +
                                    std::chrono::duration<double>(now_));
    }
    // Events go to the nearest frame. With a step of 0.1, one at 0.14 runs in frame 1, whose limit
    // is 0.15, and one at 0.16 waits for frame 2.
    while (nextEvent < events_.size() &&
           events_[nextEvent].at <= now_ + step / 2) {
      events_[nextEvent++].action();
    }
    for (auto& step : beforeTimeSlices_) step();
    // Taken after the events and the early steps, so what those put on the bus is not logged as
    // published by plug-ins.
    const size_t firstMessage = host_.Bus().Messages().size();
    for (HostObject* object : objects_) {
      host_.TimeSlice(object, static_cast<float>(step));
    }
    for (auto& plugin : host_.Plugins()) {
      host_.DllTimeSlice(*plugin, static_cast<float>(step));
    }
    // Gauges are drawn every frame, as on a panel.
    for (HostObject* object : objects_) host_.DrawGauge(object);
    LogPublishedValues(firstMessage);
    for (auto& step : afterTimeSlices_) step();
    for (const auto& [who, what] : host_.TakeRunEvents()) LogLine(who, what);
    for (auto& hook : frameEndHooks_) hook();
    // The record of messages is for tests; a long run keeps only the frame's.
    host_.Bus().ClearMessages();
    host_.ClearCalls();
  }
  running_ = false;
  return frames;
}

void AircraftRun::Shutdown() {
  // Objects go in reverse order, so later ones are destroyed before those they may build on, and
  // all go before their plug-ins are killed.
  for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) {
    host_.DestroyObject(*object);
  }
  // With the list emptied and killed plug-ins skipped below, a second call does not destroy an
  // object twice.
  objects_.clear();
  for (auto& plugin : host_.Plugins()) {
    if (plugin->initialised && !plugin->killed) host_.Kill(*plugin);
  }
  // Comes last so that warnings raised while destroying and killing are counted as well.
  host_.ReportRepeatedWarnings();
}

}  // namespace standin
