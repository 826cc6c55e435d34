// Running a loaded definition frame by frame, logging what the plug-ins
// publish, and shutting it down.
#include "definition/aircraft_run.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "standin/tag_text.h"
#include "support/number_text.h"

namespace standin {

namespace {

// The datum's own form decides the type in the trace: a real stays a real, an integer is widened
// to 64 bits.
RunEvent::Value DatumValue(const Datum& datum) {
  if (datum.isReal) return datum.realValue;
  return std::int64_t{datum.intValue};
}

// Whether the trace holds the two values alike. A datum seldom changes
// form, so only then are the texts made.
bool ShownAlike(const Datum& a, const Datum& b) {
  const auto fullText = [](const Datum& datum) {
    return datum.isReal ? NumberText(datum.realValue)
                        : std::to_string(datum.intValue);
  };
  // A change of form alone is no news while both values print as the same text.
  if (a.isReal != b.isReal) return fullText(a) == fullText(b);
  return a.isReal ? SameNumberText(a.realValue, b.realValue)
                  : a.intValue == b.intValue;
}

}  // namespace

void AircraftRun::BeforeTimeSlices(std::function<void()> step) {
  beforeTimeSlices_.push_back(std::move(step));
}

// These steps run after LogPublishedValues and before the next frame takes its firstSet, so a
// datum they set is not listed as published on their account.
void AircraftRun::AfterTimeSlices(std::function<void()> step) {
  afterTimeSlices_.push_back(std::move(step));
}

// Hooks run once the frame's events are recorded but before the host's messages and calls are
// cleared, so a hook can still read both.
void AircraftRun::AtFrameEnd(std::function<void()> hook) {
  frameEndHooks_.push_back(std::move(hook));
}

// Listeners are called in the order they were added. One added after BeginRun misses the set-up
// events, which are replayed there once.
void AircraftRun::OnEvent(std::function<void(const RunEvent&)> listener) {
  listeners_.push_back(std::move(listener));
}

void AircraftRun::Record(RunEvent event) {
  if (!running_) {
    // The definition's set-up is told at time 0 when the run begins; after
    // the run nothing is.
    if (!begun_) setUp_.push_back(std::move(event));
    return;
  }
  // The timeline takes time and frame as arguments because the event's own fields are filled in
  // only below; the listeners get them filled.
  timeline_.Show(event, now_, frame_);
  event.time = now_;
  event.frame = frame_;
  for (auto& listener : listeners_) listener(event);
}

void AircraftRun::FinishLine() { timeline_.FinishLine(); }

void AircraftRun::LogLine(const std::string& who, const std::string& what) {
  Record({who, RunEventKind::kNote, {}, what});
}

// Reads the host's call log, which RunFrame clears at the end of each frame, so a call is not
// recorded again in the next one.
void AircraftRun::RecordCalls() {
  for (const ServiceCall& call : host_.Calls()) {
    const std::string text = call.Text();
    Record({call.plugin.empty() ? "(host)" : call.plugin,
            RunEventKind::kCall,
            {{"slot", std::int64_t{call.slot}}, {"call", text}},
            "calls " + text});
  }
}

// Records the datums listed from firstSet on whose value differs from the one last recorded. It
// reads the value the bus holds now, not the one each set carried: a datum set to 1 and then to 2
// within a frame gives one record, with 2, since the second entry then finds nothing changed.
void AircraftRun::LogPublishedValues(size_t firstSet) {
  DataBus& bus = host_.Bus();
  const std::vector<DataBus::DatumSet>& listed = bus.DatumsSet();
  if (firstSet >= listed.size()) return;
  const auto byOrder = [](const DataBus::DatumSet& a,
                          const DataBus::DatumSet& b) {
    return a.order < b.order;
  };
  const DataBus::DatumSet* begin = listed.data() + firstSet;
  const DataBus::DatumSet* end = listed.data() + listed.size();
  // The bus's own list is left as it is; only a frame listed out of order pays for a copy and a
  // sort.
  if (!std::is_sorted(begin, end, byOrder)) {
    setsInOrder_.assign(begin, end);
    std::sort(setsInOrder_.begin(), setsInOrder_.end(), byOrder);
    begin = setsInOrder_.data();
    end = begin + setsInOrder_.size();
  }
  for (const DataBus::DatumSet* set = begin; set < end; ++set) {
    // Compared as values: formatting every datum every frame would cost
    // more than the frame's plug-ins. A datum the store took is found by
    // its place, without a search.
    const Datum* datum = nullptr;
    Datum* last = nullptr;
    bool first = false;
    if (const DatumPlace* place = set->stored) {
      datum = place->held;
      if (!datum) continue;
      bus.Compared(*place);
      // Places index this table directly: with 3 entries, index 5 grows it to 6, and null marks a
      // datum not yet looked up. The pointers lead into lastLogged_, so its entries must keep
      // their addresses as it grows.
      if (lastLoggedAt_.size() <= place->index) {
        lastLoggedAt_.resize(place->index + 1, nullptr);
      }
      Datum*& at = lastLoggedAt_[place->index];
      if (!at) {
        const auto made =
            lastLogged_.try_emplace({place->receiver, place->dataTag}, *datum);
        at = &made.first->second;
        first = made.second;
      }
      last = at;
    } else {
      datum = bus.Lookup(set->receiver, set->dataTag);
      if (!datum) continue;
      const auto made =
          lastLogged_.try_emplace({set->receiver, set->dataTag}, *datum);
      last = &made.first->second;
      first = made.second;
    }
    // try_emplace has already stored the current value for a new datum, so without the test of
    // first it would compare as unchanged and its first value would never be recorded.
    if (!first && ShownAlike(*last, *datum)) continue;
    *last = *datum;
    Record({std::string(set->sender),
            RunEventKind::kPublished,
            {{"receiver", TagText(set->receiver)},
             {"datum", TagText(set->dataTag)},
             {"value", DatumValue(*datum)}},
            "setd " + TagText(set->receiver) + "/" + TagText(set->dataTag) +
                " = " + DatumText(*datum)});
  }
}

// Rounds to the nearest whole number of frames, so a run can end a little before or after the stop
// time: 1 s in steps of 0.3 s is 3.33, hence 3 frames ending at 0.9 s; in steps of 0.35 s it is
// 2.86, again 3 frames, ending at 1.05 s. *frames is written only on success.
bool CountFrames(double stepSeconds, double stopSeconds, int* frames,
                 std::string* why) {
  // Written as !(x > 0) so that a NaN is refused too.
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
  // Checked before the cast, which is undefined for a value an int cannot hold. A division that
  // overflows to infinity is caught here as well.
  if (count > INT_MAX) {
    *why = "a stop time of " + NumberText(stopSeconds) + " s in steps of " +
           NumberText(stepSeconds) + " s runs too many frames";
    return false;
  }
  *frames = static_cast<int>(count);
  return true;
}

// Returns the number of frames run: 0 when the times are refused, fewer than planned when
// shouldStop ends the run. It is asked between frames, so a frame is never cut short, and EndRun
// follows either way.
int AircraftRun::Run(const RunOptions& options) {
  if (options.realTime) {
    // Frame 0 on a whole second of the calendar clock: the real clock then
    // turns over at the same simulated times as the simulated one does.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(
        std::chrono::system_clock::now()));
  }
  const auto started = std::chrono::steady_clock::now();
  int frames = 0;
  std::string why;
  if (!CountFrames(options.stepSeconds, options.stopSeconds, &frames, &why)) {
    return 0;
  }
  BeginRun(options);
  int run = 0;
  for (int frame = 1; frame <= frames; ++frame) {
    if (options.shouldStop && options.shouldStop()) break;
    run = frame;
    if (options.realTime) {
      // Each frame's due time is counted from the start, not from the frame before, so one late
      // frame does not delay the rest: at a step of 0.02 s, frame 50 is due at 1 s whatever came
      // before.
      std::this_thread::sleep_until(
          started + std::chrono::duration<double>(frame * options.stepSeconds));
    }
    RunFrame();
  }
  EndRun();
  return run;
}

void AircraftRun::BeginRun(const RunOptions& options) {
  options_ = options;
  timeDecimals_ = TimeDecimals(options.stepSeconds);
  timeline_.SetTimeDecimals(timeDecimals_);
  nextEvent_ = 0;
  // Stable, so events due at the same time keep the order they had.
  std::stable_sort(
      events_.begin(), events_.end(),
      [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
  host_.TakeRunEvents();  // what happened while loading is not news
  drawGaugesEveryFrame_ = options.drawGaugesEveryFrame;
  frame_ = 0;
  now_ = 0.0;
  // Both flags must be set before the set-up events are replayed: otherwise Record would drop
  // them, or append them to the very list being walked.
  running_ = true;
  begun_ = true;
  host_.SetReportsTimed(true);
  // The state the definition set before its first <when>, as frame 0.
  for (RunEvent& event : setUp_) Record(std::move(event));
  setUp_.clear();
  timeline_.FinishLine();
}

// Plays one step in a fixed order: timed events, inputs, host steps, object slices, plug-in
// slices, then recording. Needs BeginRun first, which supplies the step.
void AircraftRun::RunFrame(const std::vector<Action>& inputs) {
  const double step = options_.stepSeconds;
  ++frame_;
  // Multiplied rather than summed, so rounding errors do not pile up over a long run.
  now_ = frame_ * step;
  host_.SetSimulatedTime(now_);
  // An event goes to the frame nearest its time. At a step of 0.1 s, frame 1 takes events up to
  // 0.15 s, so one at 0.14 s plays there and one at 0.16 s waits for frame 2.
  while (nextEvent_ < events_.size() &&
         events_[nextEvent_].at <= now_ + step / 2) {
    // With playing switched off the events are still passed over, so they do not pile up.
    if (playTimedEvents_) events_[nextEvent_].action();
    ++nextEvent_;
  }
  for (const Action& input : inputs) input();
  for (auto& hostStep : beforeTimeSlices_) hostStep();
  const size_t firstSet = host_.Bus().DatumsSet().size();
  host_.Bus().StartListing();
  // Whatever changes objects_ empties slices_.
  if (slices_.size() != objects_.size()) FindSlices();
  for (const ObjectSlice& slice : slices_) {
    host_.TimeSlice(slice.plugin, slice.object, static_cast<float>(step));
  }
  for (auto& plugin : host_.Plugins()) {
    host_.DllTimeSlice(*plugin, static_cast<float>(step));
  }
  if (options_.drawGaugesEveryFrame) {
    for (HostObject* object : objects_) host_.DrawGauge(object);
  }
  if (options_.logCalls) RecordCalls();
  LogPublishedValues(firstSet);
  for (auto& hostStep : afterTimeSlices_) hostStep();
  for (RunEvent& event : host_.TakeRunEvents()) Record(std::move(event));
  for (auto& hook : frameEndHooks_) hook();
  timeline_.EndFrame(now_, frame_);
  // The record of messages is for tests; a long run keeps only the frame's.
  host_.Bus().ClearMessages();
  host_.ClearCalls();
}

// Looks up each object's plug-in once, in the order of objects_, to spare the search in every
// frame.
void AircraftRun::FindSlices() {
  slices_.clear();
  for (HostObject* object : objects_) {
    slices_.push_back({object, host_.PluginOf(object)});
  }
}

void AircraftRun::EndRun() {
  // Movements still going are told where they stopped.
  timeline_.EndFrame(now_, INT_MAX);
  // From here on Record drops events, since begun_ stays true.
  running_ = false;
  host_.SetReportsTimed(false);
  // A datum asked for and never set leaves the plug-in with its own guess
  // (fluidpower's pressure drops to 0 without the suction): only the host
  // sees that nobody answered. Said once, when the whole run has shown it.
  for (const DataBus::Unanswered& query : host_.Bus().UnansweredQueries()) {
    // A datum set only after it was asked for counts as answered here.
    if (host_.Bus().Find(query.receiver, query.dataTag)) continue;
    const std::string datum =
        query.receiver == 0
            ? TagText(query.dataTag) + " (from any receiver)"
            : TagText(query.receiver) + "/" + TagText(query.dataTag);
    Report report = MakeReport(
        Severity::kWarning, ReportKind::kUnsetDatum,
        "asked for " + datum +
            " (getd), which nothing set during the run, so it was never "
            "answered; a <datm> in the definition sets it");
    report.plugin = query.asker.empty() ? "(host)" : query.asker;
    host_.NoteReport(report);
  }
}

void AircraftRun::NoteIdleInput(IdleInput kind, const std::string& what) {
  idleInput_.push_back({kind, what + " at " + NowText()});
}

std::string AircraftRun::NowText() const {
  return TimeText(now_, timeDecimals_) + " s";
}

// Reads one directive and hands back its action without running it; the caller decides when it
// takes effect.
AircraftRun::InputReading AircraftRun::ReadInput(const std::string& text) {
  InputReading reading;
  // The readers' faults and warnings come here while it is read.
  struct Capture {
    // Clears input_ on every way out, so no reader is left with a pointer to a local that is gone.
    InputReading** slot;
    ~Capture() { *slot = nullptr; }
  } capture{&input_};
  input_ = &reading;
  TextStream stream("(input)", text);
  // Takes the text by value because one caller passes reading.fault itself. A refused reading
  // carries its fault alone, without warning or action.
  auto refuse = [&reading](std::string why) {
    reading.fault = std::move(why);
    reading.warning.clear();
    reading.action = nullptr;
    return std::move(reading);
  };
  if (!stream.Faults().empty()) return refuse(stream.Faults().front().text);
  std::string tags;
  for (const auto& [tag, reader] : directives_) {
    tags += " <" + TagText(tag) + ">";
  }
  const std::string kinds = "an input is one directive that sets state:" + tags;
  if (stream.AtEnd()) return refuse(kinds);
  const std::optional<Tag> tag = stream.NextTag();
  if (!tag) return refuse(kinds + "; found \"" + stream.Peek()->text + "\"");
  if (!directives_.count(*tag)) {
    // Directives that belong to a definition's set-up get their own message, so they are not
    // called unknown.
    const Tag setUp[] = {MakeTag("airc"), MakeTag("plug"), MakeTag("step"),
                         MakeTag("stop"), MakeTag("when"), kBeginBlock,
                         kEndBlock,       MakeTag("objt")};
    if (std::find(std::begin(setUp), std::end(setUp), *tag) !=
        std::end(setUp)) {
      return refuse("<" + TagText(*tag) + "> is no input; " + kinds);
    }
    return refuse("unknown directive <" + TagText(*tag) + ">");
  }
  Reading read = ReadDirective(*tag, 1, stream);
  // Tested before the missing action, so the reader's own words win over the general message.
  if (!reading.fault.empty()) return refuse(reading.fault);
  if (!read.action) return refuse("<" + TagText(*tag) + "> was not taken");
  if (!stream.AtEnd()) {
    return refuse(kinds + "; one at a time, and <" + TagText(*tag) +
                  "> is followed by <" + stream.Peek()->text + ">");
  }
  // Runs only once nothing can refuse the input any more, and while input_ still points at this
  // reading.
  if (read.check) read.check();
  reading.action = std::move(read.action);
  return reading;
}

// Objects go first, last made first destroyed, because their plug-ins must still be alive for it;
// only then are the plug-ins killed.
void AircraftRun::Shutdown() {
  for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) {
    host_.DestroyObject(*object);
  }
  objects_.clear();
  slices_.clear();
  blocks_.clear();
  for (auto& plugin : host_.Plugins()) {
    if (plugin->initialised && !plugin->killed) host_.Kill(*plugin);
  }
  host_.ReportRepeatedWarnings();
}

// Swaps a plug-in's build in mid-run and makes its objects anew from their definition blocks.
// Until the new build has opened nothing is touched, so a false return leaves the run as it was.
// True does not mean every object came back: those the new build could not make are reported and
// dropped.
bool AircraftRun::ReloadPlugin(const std::string& moduleName,
                               const std::string& path, std::string* why) {
  LoadedPlugin* old = nullptr;
  for (const auto& plugin : host_.Plugins()) {
    if (ModuleKey(plugin->name) == ModuleKey(moduleName)) old = plugin.get();
  }
  if (!old) {
    *why = "no plug-in " + moduleName + " is loaded";
    return false;
  }
  std::unique_ptr<LoadedPlugin> build = host_.OpenBuild(old->name, path, why);
  if (!build) return false;

  std::vector<size_t> places;  // of its objects in the frame's order
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (host_.PluginOf(objects_[i]) == old) places.push_back(i);
  }
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    host_.DestroyObject(objects_[*place]);
  }
  if (old->initialised && !old->killed) host_.Kill(*old);
  // The old build may not be used from here on.
  const LoadedPlugin* fresh = host_.Replace(*old, std::move(build));

  std::vector<bool> made(objects_.size(), true);
  // New objects take the places of the old ones, so the slice order among all plug-ins stays the
  // same. blocks_ runs parallel to objects_, one block per object.
  for (size_t place : places) {
    const ObjectBlock& block = blocks_[place];
    host_.SetReportPlace(block.place);
    // The new build may no longer register this family and type, or another plug-in may hold them;
    // neither may fill this place.
    HostObject* object = host_.RegisteredFor(block.family, block.type) == fresh
                             ? host_.CreateObject(block.family, block.type)
                             : nullptr;
    if (object) {
      // Starts at the block's own line, so faults in the tags name their true place in the
      // definition.
      TextStream tags(block.place.file, block.tags, block.place.line);
      host_.ReadObjectTags(object, tags);
      host_.ResetObject(object);
    } else {
      host_.ReportError(ReportKind::kPluginLoad,
                        "the new build of " + fresh->name + " made no " +
                            TagText(block.family) + "/" + TagText(block.type) +
                            " object; the run goes on without it",
                        block.place);
      // Only marked for now: erasing here would shift the places still to be visited.
      made[place] = false;
    }
    objects_[place] = object;
    host_.SetReportPlace({});
  }
  // Goes from the back so that an erasure moves only entries already visited: with places 1 and 3
  // unmade, 3 goes first and 1 still fits. Both lists lose the same entry and stay parallel.
  for (size_t i = objects_.size(); i-- > 0;) {
    if (made[i]) continue;
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(i));
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // RunFrame notices only a change in the number of objects, and a reload can leave that the same
  // while the pointers are new.
  slices_.clear();  // found again for the new objects
  return true;
}

}  // namespace standin
