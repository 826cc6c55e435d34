// Running a loaded definition frame by frame, logging what the plug-ins
// publish, and shutting it down.
#include "definition/aircraft_run.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "standin/number_text.h"
#include "standin/tag_text.h"
#include "standin/terminal_text.h"

namespace standin {

namespace {

RunEvent::Value DatumValue(const Datum& datum) {
  if (datum.isReal) return datum.realValue;
  return std::int64_t{datum.intValue};
}

// Whether the run log shows the two values alike. A datum seldom changes
// form, so only then are the texts made.
bool ShownAlike(const Datum& a, const Datum& b) {
  if (a.isReal != b.isReal) return DatumText(a) == DatumText(b);
  return a.isReal ? SameNumberText(a.realValue, b.realValue)
                  : a.intValue == b.intValue;
}

}  // namespace

void AircraftRun::BeforeTimeSlices(std::function<void()> step) {
  beforeTimeSlices_.push_back(std::move(step));
}

void AircraftRun::AfterTimeSlices(std::function<void()> step) {
  afterTimeSlices_.push_back(std::move(step));
}

void AircraftRun::AtFrameEnd(std::function<void()> hook) {
  frameEndHooks_.push_back(std::move(hook));
}

void AircraftRun::OnEvent(std::function<void(const RunEvent&)> listener) {
  listeners_.push_back(std::move(listener));
}

void AircraftRun::Record(RunEvent event) {
  if (!running_) return;  // the definition's starting state is not news
  if (!event.continuesLine || openLine_.empty()) {
    FinishLine();
    // "   2.35 s  fxspawner      ": the time right-aligned in 7, the source
    // left-aligned in 14.
    const std::string time = TimeText(now_, timeDecimals_);
    openLine_.assign(time.size() < 7 ? 7 - time.size() : 0, ' ');
    openLine_ += time;
    openLine_ += " s  ";
    // Names and texts from plug-ins and the aircraft's files are shown
    // escaped: a line break in one must not forge a line of the log.
    const size_t sourceStart = openLine_.size();
    AppendTerminalText(openLine_, event.source);
    const size_t sourceWidth = openLine_.size() - sourceStart;
    if (sourceWidth < 14) openLine_.append(14 - sourceWidth, ' ');
    openLine_ += ' ';
  }
  AppendTerminalText(openLine_, event.text);
  event.time = now_;
  event.frame = frame_;
  for (auto& listener : listeners_) listener(event);
}

void AircraftRun::FinishLine() {
  if (openLine_.empty()) return;
  log_ << openLine_ << "\n";
  log_.flush();
  openLine_.clear();
}

void AircraftRun::LogLine(const std::string& who, const std::string& what) {
  Record({who, RunEventKind::kNote, {}, what});
}

void AircraftRun::RecordCalls() {
  for (const ServiceCall& call : host_.Calls()) {
    const std::string text = call.Text();
    Record({call.plugin.empty() ? "(host)" : call.plugin,
            RunEventKind::kCall,
            {{"slot", std::int64_t{call.slot}}, {"call", text}},
            "calls " + text});
  }
}

void AircraftRun::LogPublishedValues(size_t firstMessage) {
  const auto& messages = host_.Bus().Messages();
  for (size_t i = firstMessage; i < messages.size(); ++i) {
    const DataMessage message = messages[i].Message();
    if (message.id != tags::kSetData) continue;
    const auto datum = host_.Bus().Find(message.receiver, message.dataTag);
    if (!datum) continue;
    // Compared as values: formatting every datum every frame would cost
    // more than the frame's plug-ins.
    const auto [last, first] =
        lastLogged_.try_emplace({message.receiver, message.dataTag}, *datum);
    if (!first && ShownAlike(last->second, *datum)) continue;
    last->second = *datum;
    Record({messages[i].sender,
            RunEventKind::kPublished,
            {{"receiver", TagText(message.receiver)},
             {"datum", TagText(message.dataTag)},
             {"value", DatumValue(*datum)}},
            "setd " + TagText(message.receiver) + "/" +
                TagText(message.dataTag) + " = " + DatumText(*datum)});
  }
}

bool CountFrames(double stepSeconds, double stopSeconds, int* frames,
                 std::string* why) {
  if (!(stepSeconds > 0) || !std::isfinite(stepSeconds) || !(stopSeconds > 0) ||
      !std::isfinite(stopSeconds)) {
    *why = "the step and the stop time are finite numbers of seconds above 0";
    return false;
  }
  const double count = std::round(stopSeconds / stepSeconds);
  if (count < 1) {
    *why = "a stop time of " + NumberText(stopSeconds) +
           " s runs no frame of " + NumberText(stepSeconds) + " s";
    return false;
  }
  if (count > INT_MAX) {
    *why = "a stop time of " + NumberText(stopSeconds) + " s in steps of " +
           NumberText(stepSeconds) + " s runs too many frames";
    return false;
  }
  *frames = static_cast<int>(count);
  return true;
}

int AircraftRun::Run(const RunOptions& options) {
  if (options.realTime) {
    // Frame 0 on a whole second of the calendar clock: the real clock then
    // turns over at the same simulated times as the simulated one does.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(
        std::chrono::system_clock::now()));
  }
  const auto started = std::chrono::steady_clock::now();
  const double step = options.stepSeconds;
  int frames = 0;
  std::string why;
  if (!CountFrames(step, options.stopSeconds, &frames, &why)) return 0;
  timeDecimals_ = TimeDecimals(step);
  size_t nextEvent = 0;
  std::stable_sort(
      events_.begin(), events_.end(),
      [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
  host_.TakeRunEvents();  // what happened while loading is not news
  drawGaugesEveryFrame_ = options.drawGaugesEveryFrame;
  running_ = true;
  host_.SetReportsTimed(true);
  int run = 0;
  for (int frame = 1; frame <= frames; ++frame) {
    if (options.shouldStop && options.shouldStop()) break;
    run = frame;
    frame_ = frame;
    now_ = frame * step;
    host_.SetSimulatedTime(now_);
    if (options.realTime) {
      std::this_thread::sleep_until(started +
                                    std::chrono::duration<double>(now_));
    }
    while (nextEvent < events_.size() &&
           events_[nextEvent].at <= now_ + step / 2) {
      events_[nextEvent++].action();
    }
    for (auto& hostStep : beforeTimeSlices_) hostStep();
    const size_t firstMessage = host_.Bus().Messages().size();
    for (HostObject* object : objects_) {
      host_.TimeSlice(object, static_cast<float>(step));
    }
    for (auto& plugin : host_.Plugins()) {
      host_.DllTimeSlice(*plugin, static_cast<float>(step));
    }
    if (options.drawGaugesEveryFrame) {
      for (HostObject* object : objects_) host_.DrawGauge(object);
    }
    if (options.logCalls) RecordCalls();
    LogPublishedValues(firstMessage);
    for (auto& hostStep : afterTimeSlices_) hostStep();
    for (RunEvent& event : host_.TakeRunEvents()) Record(std::move(event));
    for (auto& hook : frameEndHooks_) hook();
    FinishLine();
    // The record of messages is for tests; a long run keeps only the frame's.
    host_.Bus().ClearMessages();
    host_.ClearCalls();
  }
  running_ = false;
  host_.SetReportsTimed(false);
  return run;
}

void AircraftRun::Shutdown() {
  for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) {
    host_.DestroyObject(*object);
  }
  objects_.clear();
  for (auto& plugin : host_.Plugins()) {
    if (plugin->initialised && !plugin->killed) host_.Kill(*plugin);
  }
  host_.ReportRepeatedWarnings();
}

}  // namespace standin
