/*
 * Loads an aircraft definition and runs it frame by frame against the host. Loading carries out
 * set-up and untimed directives at once and stores those after a <when> as timed events. Run plays
 * these as their times come, gives objects and plug-ins their time slices, and passes what
 * happened through Record to the log and the listeners. Directives and frame hooks are registered
 * on the run, and directives must be there before a definition that uses them is loaded. Shutdown
 * destroys the objects and then kills the plug-ins.
 */
#include "standin/aircraft.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <thread>

#include "standin/number_text.h"

namespace standin {

namespace {

constexpr Tag kAircraftName = MakeTag("airc");
constexpr Tag kPlugin = MakeTag("plug");
constexpr Tag kObject = MakeTag("objt");
constexpr Tag kStep = MakeTag("step");
constexpr Tag kStop = MakeTag("stop");
constexpr Tag kWhen = MakeTag("when");
constexpr Tag kDatum = MakeTag("datm");

// Takes either kind of slash; a bare file name gives the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ValueText(const Datum& datum) {
  return datum.isReal ? NumberText(datum.realValue)
                      : std::to_string(datum.intValue);
}

RunEvent::Value DatumValue(const Datum& datum) {
  if (datum.isReal) return datum.realValue;
  return std::int64_t{datum.intValue};
}

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

// Registers the directives a definition may use besides the set-up tags, which LoadText handles
// itself.
AircraftRun::AircraftRun(StandInHost& host, std::ostream& log)
    : host_(host), log_(log) {
  // <datm> receiver data-tag form value: a datum the bus holds.
  AddDirective(kDatum, [this](TextStream& items, std::string* error) {
    std::string receiver, dataTag, form;
    double value = 0;
    // Taken before any item is read, so the error points at the start of the directive's items.
    const std::string where = items.Where();
    if (!items.ReadText(&receiver) || !items.ReadText(&dataTag) ||
        !items.ReadText(&form) || !items.ReadDouble(&value)) {
      return Fail(error, where +
                             ": <datm> takes a receiver, a data tag, "
                             "a form (int or real) and a value");
    }
    const auto receiverTag = TagFromText(receiver);
    const auto datumTag = TagFromText(dataTag);
    if (!receiverTag || !datumTag) {
      return Fail(error, where + ": <datm> tags are at most four characters");
    }
    Datum datum;
    if (form == "int" || form == "int ") {
      // Checked before the cast, which is undefined outside the int32_t range. 3.5 fails the floor
      // test, as does NaN, which equals nothing; 2147483648 fails the upper bound.
      if (value != std::floor(value) || value < -2147483648.0 ||
          value > 2147483647.0) {
        return Fail(error,
                    where + ": <datm> int value is not a 32-bit integer");
      }
      datum = Datum::Int(static_cast<int32_t>(value));
    } else if (form == "real") {
      datum = Datum::Real(value);
    } else {
      return Fail(error,
                  where + ": <datm> form is int or real, not \"" + form + "\"");
    }
    host_.Bus().Hold(*receiverTag, *datumTag, datum);
    // Has an effect only while running; a <datm> in the set-up part changes the bus without a log
    // line.
    Record({"(event)",
            "datum",
            {{"receiver", TagText(*receiverTag)},
             {"datum", TagText(*datumTag)},
             {"value", DatumValue(datum)}},
            "datum " + TagText(*receiverTag) + "/" + TagText(*datumTag) +
                " = " + ValueText(datum)});
    return true;
  });
  AddUserAircraftDirectives(*this);
  AddThrottleDirectives(*this);
  AddSceneDirectives(*this);
  AddPanelDirectives(*this);
}

// A second directive for the same tag replaces the first. LoadText tests its own tags before this
// table, so an entry for one of those, such as <plug>, is never reached.
void AircraftRun::AddDirective(Tag tag, Directive directive) {
  directives_[tag] = std::move(directive);
}

// These steps run in the order added, after the frame's timed events and before any object's time
// slice.
void AircraftRun::BeforeTimeSlices(std::function<void()> step) {
  beforeTimeSlices_.push_back(std::move(step));
}

// These run after the frame's published values are logged and before the host's run events are
// recorded.
void AircraftRun::AfterTimeSlices(std::function<void()> step) {
  afterTimeSlices_.push_back(std::move(step));
}

// The last calls of a frame, made while its log line may still be open and before the bus messages
// are cleared.
void AircraftRun::AtFrameEnd(std::function<void()> hook) {
  frameEndHooks_.push_back(std::move(hook));
}

bool AircraftRun::Load(const std::string& path, std::string* error) {
  const std::optional<std::string> text = TextStream::ReadFile(path);
  if (!text) return Fail(error, "cannot read aircraft definition " + path);
  return LoadText(path, *text, FolderOf(path), error);
}

// Works through the text tag by tag and stops at the first error. What was done before it stays
// done: plug-ins remain loaded and objects remain created.
bool AircraftRun::LoadText(const std::string& sourceName,
                           const std::string& text, const std::string& folder,
                           std::string* error) {
  host_.SetStreamFolder(folder);
  TextStream stream(sourceName, text);
  if (!stream.Error().empty()) return Fail(error, stream.Error());
  stream.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });

  bool timed = false;
  double at = 0.0;
  while (!stream.AtEnd()) {
    const std::string where = stream.Where();
    // Read before NextTag moves on, because a stored event needs its line for error messages
    // during the run.
    const int line = stream.Peek()->line;
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      return Fail(error, where +
                             ": expected a tag such as <plug> or <bgno>, "
                             "found \"" +
                             stream.Peek()->text + "\"");
    }
    // These take effect at load and have no time, so they are refused once a <when> has been seen.
    const bool setUp = *tag == kAircraftName || *tag == kPlugin ||
                       *tag == kBeginBlock || *tag == kStep || *tag == kStop;
    if (setUp && timed) {
      return Fail(error, where + ": <" + TagText(*tag) +
                             "> belongs before the first <when>");
    }
    if (*tag == kAircraftName) {
      std::string name;
      if (!stream.ReadText(&name)) {
        return Fail(error, where + ": <airc> takes the aircraft's name");
      }
      host_.SetUserAircraftName(name);
    } else if (*tag == kPlugin) {
      std::string name;
      if (!stream.ReadText(&name)) {
        return Fail(error, where + ": <plug> takes a module name");
      }
      // Happens at once, so that a later object block finds what the plug-in registered.
      if (!host_.Load(name)) {
        return Fail(error, where + ": cannot load plug-in \"" + name +
                               "\" from " + host_.ModulePath(name));
      }
    } else if (*tag == kBeginBlock) {
      if (!ReadObjectBlock(stream, error)) return false;
    } else if (*tag == kStep || *tag == kStop) {
      double seconds = 0;
      // Written as a negated comparison so that NaN is refused as well.
      if (!stream.ReadDouble(&seconds) || !(seconds > 0) ||
          !std::isfinite(seconds)) {
        return Fail(error, where + ": <" + TagText(*tag) +
                               "> takes a finite number of seconds above 0");
      }
      (*tag == kStep ? stepSeconds_ : stopSeconds_) = seconds;
    } else if (*tag == kWhen) {
      double next = 0;
      // Equal times are allowed and NaN is refused. As the time starts at 0, a negative first
      // <when> fails too.
      if (!stream.ReadDouble(&next) || !(next >= at)) {
        return Fail(error, where +
                               ": <when> takes a time in seconds, "
                               "not earlier than the one before");
      }
      timed = true;
      at = next;
    } else if (directives_.count(*tag)) {
      if (timed) {
        // Only the items are stored; their meaning is checked when the event plays, so a mistake
        // in them does not fail the load.
        events_.push_back(
            {at, *tag, stream.TakeItemsToNextTag(), stream.SourceName(), line});
      } else {
        TextStream items(stream.SourceName(), stream.TakeItemsToNextTag(),
                         line);
        if (!RunDirective(*tag, items, error)) return false;
      }
    } else {
      return Fail(error, where + ": unknown directive <" + TagText(*tag) + ">");
    }
    // Whatever branch ran must have used up its items: the next thing has to be a tag or the end.
    if (!stream.Peek() || stream.Peek()->kind == StreamItem::Kind::kTag) {
      continue;
    }
    return Fail(error, stream.Where() + ": unexpected item \"" +
                           stream.Peek()->text + "\"");
  }
  return true;
}

// Reads one block after its <bgno>, creates the object and keeps it in the run's list. That order
// is the order of time slices and drawing, and Shutdown goes through it backwards.
bool AircraftRun::ReadObjectBlock(TextStream& stream, std::string* error) {
  const std::string where = stream.Where();
  std::string family, type;
  if (stream.NextTag() != kObject || !stream.ReadText(&family) ||
      !stream.ReadText(&type)) {
    return Fail(error, where +
                           ": an object block starts <bgno> <objt> "
                           "family type");
  }
  const auto familyTag = TagFromText(family);
  const auto typeTag = TagFromText(type);
  // TagFromText alone is not enough here: shorter text is refused too, so family and type need
  // exactly four characters.
  if (!familyTag || !typeTag || family.size() != 4 || type.size() != 4) {
    return Fail(error, where + ": family and type are four characters each");
  }
  if (!host_.RegisteredFor(*familyTag, *typeTag)) {
    return Fail(error, where + ": no loaded plug-in registered " + family +
                           "/" + type + " (is its <plug> above?)");
  }
  HostObject* object = host_.CreateObject(*familyTag, *typeTag);
  if (!object) {
    return Fail(error, where + ": the plug-in created no " + family + "/" +
                           type + " object");
  }
  objects_.push_back(object);
  // The object takes its own tags from the same stream, and is reset only once it has them.
  host_.ReadObjectTags(object, stream);
  host_.ResetObject(object);
  return true;
}

// Shared by loading and running. The directive must use all its items, so one left over is an
// error even when the directive itself succeeded, and its effect is not undone.
bool AircraftRun::RunDirective(Tag tag, TextStream& items, std::string* error) {
  items.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });
  if (!directives_[tag](items, error)) return false;
  if (!items.AtEnd()) {
    return Fail(error,
                items.Where() + ": too many items for <" + TagText(tag) + ">");
  }
  return true;
}

void AircraftRun::OnEvent(std::function<void(const RunEvent&)> listener) {
  listeners_.push_back(std::move(listener));
}

// Stamps an event with the frame's time and number, adds it to the log and hands it to the
// listeners. An event that continues a line joins the open one under the first event's source; any
// other closes that line and starts its own.
void AircraftRun::Record(RunEvent event) {
  if (!running_) return;  // the definition's starting state is not news
  if (!event.continuesLine || openLine_.empty()) {
    FinishLine();
    std::ostringstream line;
    line << std::setw(7) << TimeText(now_, timeDecimals_) << " s  " << std::left
         << std::setw(14) << event.source << " ";
    openLine_ = line.str();
  }
  openLine_ += event.text;
  event.time = now_;
  event.frame = frame_;
  for (auto& listener : listeners_) listener(event);
}

// Writes the open line, if there is one, and flushes, so that a log being followed shows it at
// once.
void AircraftRun::FinishLine() {
  if (openLine_.empty()) return;
  log_ << openLine_ << "\n";
  log_.flush();
  openLine_.clear();
}

// Goes through Record, so a note made outside a run is dropped.
void AircraftRun::LogLine(const std::string& who, const std::string& what) {
  Record({who, "note", {}, what});
}

// Reads the calls gathered since Run last cleared them, which is once a frame.
void AircraftRun::RecordCalls() {
  for (const ServiceCall& call : host_.Calls()) {
    Record({call.plugin.empty() ? "(host)" : call.plugin,
            "call",
            {{"slot", std::int64_t{call.slot}}, {"call", call.text}},
            "calls " + call.text});
  }
}

// Logs data set from the given message on, but only where the value differs from the one last
// logged. The value comes from the bus, not the message, so two messages for one datum in a frame
// give one line if the bus holds the same value at both looks.
void AircraftRun::LogPublishedValues(size_t firstMessage) {
  const auto& messages = host_.Bus().Messages();
  for (size_t i = firstMessage; i < messages.size(); ++i) {
    const DataMessage message = messages[i].Message();
    if (message.id != tags::kSetData) continue;
    const auto datum = host_.Bus().Find(message.receiver, message.dataTag);
    if (!datum) continue;
    const std::string value = ValueText(*datum);
    auto& last = lastLogged_[{message.receiver, message.dataTag}];
    if (last == value) continue;
    last = value;
    Record({messages[i].sender,
            "setd",
            {{"receiver", TagText(message.receiver)},
             {"datum", TagText(message.dataTag)},
             {"value", DatumValue(*datum)}},
            "setd " + TagText(message.receiver) + "/" +
                TagText(message.dataTag) + " = " + value});
  }
}

// Rounds to the nearest whole number of frames: a stop of 1 s in steps of 0.3 s is 3.33, so 3
// frames, while 0.1 s gives 0 and is refused. On failure only the reason is set, not the frame
// count.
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
  // Tested before the cast, which is undefined for a value an int cannot hold.
  if (count > INT_MAX) {
    *why = "a stop time of " + NumberText(stopSeconds) + " s in steps of " +
           NumberText(stepSeconds) + " s runs too many frames";
    return false;
  }
  *frames = static_cast<int>(count);
  return true;
}

// Returns the number of frames run, or 0 when the step and stop time give no valid count. Within a
// frame the order is events, steps before, time slices, gauges, logging, steps after, frame-end
// hooks.
int AircraftRun::Run(const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const double step = options.stepSeconds;
  int frames = 0;
  std::string why;
  if (!CountFrames(step, options.stopSeconds, &frames, &why)) return 0;
  timeDecimals_ = TimeDecimals(step);
  size_t nextEvent = 0;
  // Stable, so events at the same time play in the order they were loaded.
  std::stable_sort(
      events_.begin(), events_.end(),
      [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
  host_.TakeRunEvents();  // what happened while loading is not news
  running_ = true;
  for (int frame = 1; frame <= frames; ++frame) {
    frame_ = frame;
    // Multiplied rather than added up, so rounding errors do not grow over a long run.
    now_ = frame * step;
    host_.SetSimulatedTime(now_);
    if (options.realTime) {
      // Waits for a moment counted from the start, not for one step, so a slow frame is caught up
      // and does not delay all later ones.
      std::this_thread::sleep_until(started +
                                    std::chrono::duration<double>(now_));
    }
    // An event belongs to the nearest frame. With a step of 0.1, one at 0.34 plays in the frame at
    // 0.3 and one at 0.36 in the next. An event beyond the last frame's half step never plays.
    while (nextEvent < events_.size() &&
           events_[nextEvent].at <= now_ + step / 2) {
      TimedEvent& event = events_[nextEvent++];
      TextStream items(event.source, event.items, event.line);
      std::string error;
      // A failed event is reported and the run goes on, unlike a failure while loading.
      if (!RunDirective(event.tag, items, &error)) host_.ReportError(error);
    }
    for (auto& step : beforeTimeSlices_) step();
    // Taken after the events and the steps before, so the data they set is not logged as published
    // by the time slices.
    const size_t firstMessage = host_.Bus().Messages().size();
    for (HostObject* object : objects_) {
      host_.TimeSlice(object, static_cast<float>(step));
    }
    for (auto& plugin : host_.Plugins()) {
      host_.DllTimeSlice(*plugin, static_cast<float>(step));
    }
    // Gauges are drawn every frame, as on a panel.
    for (HostObject* object : objects_) host_.DrawGauge(object);
    if (options.logCalls) RecordCalls();
    LogPublishedValues(firstMessage);
    for (auto& step : afterTimeSlices_) step();
    for (RunEvent& event : host_.TakeRunEvents()) Record(std::move(event));
    for (auto& hook : frameEndHooks_) hook();
    // A line never runs over into the next frame, whose time would be different.
    FinishLine();
    // The record of messages is for tests; a long run keeps only the frame's.
    host_.Bus().ClearMessages();
    // Must come after RecordCalls and the hooks have had their look; otherwise the next frame
    // would log these calls again.
    host_.ClearCalls();
  }
  running_ = false;
  return frames;
}

// Objects go first, newest to oldest, while the plug-ins are still alive. The list is then
// emptied, so a second call destroys nothing twice.
void AircraftRun::Shutdown() {
  for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) {
    host_.DestroyObject(*object);
  }
  objects_.clear();
  for (auto& plugin : host_.Plugins()) {
    // Skips plug-ins that never initialised or were already killed.
    if (plugin->initialised && !plugin->killed) host_.Kill(*plugin);
  }
}

}  // namespace standin
