#include "serve/live_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "definition/aircraft_run.h"
#include "definition/timeline.h"
#include "plot/event_plot.h"
#include "serve/base64.h"
#include "standin/host.h"
#include "standin/tag_text.h"
#include "support/image_files.h"
#include "support/number_text.h"
#include "support/output_file.h"
#include "support/utc_instant.h"
#include "validate/validation.h"

namespace standin::serve {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// The page is told at most this often what changed, however fast the
// frames go: 25 times a second.
constexpr auto kPublishEvery = std::chrono::milliseconds(40);
// While only the clock moves, the page is told this often.
constexpr auto kClockEvery = std::chrono::milliseconds(250);

// Frames late by up to this (a slow frame, a busy machine) are caught up,
// run one after another until the session is on time again; later than
// that (the machine slept), the pace starts again from where it is.
constexpr double kCatchUpSeconds = 2;

// How long a new build's start-up may take in its trial before it counts as
// a hang.
constexpr double kTrialSeconds = 5;

// Once the frames are over, shutting the plug-ins down may take this much
// more before Stop gives up on it.
constexpr auto kShutdownGrace = std::chrono::seconds(5);

// The exit status of a program ended by the signal named.
int SignalStatus(const std::string& signal) {
  if (signal == "SIGINT") return 130;
  if (signal == "SIGTERM") return 143;
  return 1;
}

// Splits what the run logs into lines and hands each on.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(std::function<void(const std::string&)> line)
      : line_(std::move(line)) {}

 protected:
  // No put area is set, so each character comes through here. Text without a closing newline stays
  // in pending_ and is not handed on; an empty line is handed on as an empty string.
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n') {
      line_(pending_);
      pending_.clear();
    } else {
      pending_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  std::function<void(const std::string&)> line_;
  std::string pending_;
};

// Takes blanks off the end only, so that FindGauges does not carry those that end a tag's text
// into gauge ids.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

json Xyz(const Vector3& v) { return json::array({v.v[0], v.v[1], v.v[2]}); }

// Orders the items of a list as the host's own maps do.
std::string OrderOf(uint32_t first, uint32_t second) {
  char text[20];
  std::snprintf(text, sizeof text, "%08x%08x", first, second);
  return text;
}

// What the page was last sent of a world object.
struct SentObject {
  std::string model, owner;
  Vector3 position{}, orientation{};
  bool operator==(const SentObject& other) const {
    const auto same = [](const Vector3& a, const Vector3& b) {
      return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
    };
    return model == other.model && owner == other.owner &&
           same(position, other.position) &&
           same(orientation, other.orientation);
  }
};

}  // namespace

struct LiveSession::Running {
  std::vector<std::pair<GaugeOnPage, HostObject*>> gauges;
  std::map<std::string, std::vector<uint32_t>> shown;  // pixels per gauge id
  Clock::time_point published{};
  bool picturesStale = true;
  Clock::time_point lookedForBuilds{};
  bool changed = true;  // since the last state published
  Clock::time_point publishedClock{};
  // What the stream holds: the state published last, so that the next
  // sends only what changed.
  bool publishedWhole = false;
  std::map<std::string, std::string> sentFields;
  std::map<std::pair<Tag, Tag>, std::string> sentDatums;
  std::map<std::string, int> sentParts;
  uint64_t keyframeChanges = 0;
  std::map<uint32_t, SentObject> sentWorld;
  double step = 0.05;
  int frames = 0;
  size_t recorded = 0;  // bytes of the inputs' text in the recording
  bool recordingFull = false;
};

LiveSession::LiveSession(LiveSettings settings, EventStream& stream,
                         std::ostream& out, std::ostream& err)
    : settings_(std::move(settings)),
      stream_(stream),
      out_(out),
      timelineLines_(
          std::make_unique<LineBuffer>([this](const std::string& line) {
            if (replaying_) return;
            out_ << line << "\n";
            out_.flush();
            Line(line, "event", std::exchange(lineSource_, {}),
                 std::exchange(lineOf_, {}));
          })),
      timeline_(timelineLines_.get()),
      session_(settings_.session, timeline_, out, err) {
  paused_ = settings_.paused;
  speed_ = settings_.speed;
  session_.OnLine(
      [this](const std::string& text, const char* kind) { Line(text, kind); });
  // The author's files are only ever read: a build copied over one in
  // place cannot change the code that runs.
  session_.LoadFromCopies([this](const std::string& name,
                                 const std::string& path, std::string* why) {
    // A missing file is the loader's to say, in run's words.
    std::error_code failure;
    if (!std::filesystem::is_regular_file(path, failure)) return path;
    return modules_.CopyToLoad(name, path, why);
  });
}

// Destroying a thread that is still joinable would end the program, so a session nobody stopped is
// stopped here.
LiveSession::~LiveSession() {
  if (thread_.joinable()) Stop("");
}

void LiveSession::Line(const std::string& text, const char* kind,
                       const std::string& source, const std::string& of) {
  const std::string_view said = kind;
  if (said == "error" || said == "warning") {
    ++(said == "error" ? errors_ : warnings_);
    countsChanged_ = true;
  }
  // Texts from the aircraft need not be UTF-8: such bytes are replaced.
  // "restarts" tells a page which load of the aircraft a line is of.
  json line{{"text", text}, {"kind", kind}, {"restarts", restarts_.load()}};
  if (!source.empty()) line["source"] = source;
  if (!of.empty()) line["of"] = of;
  stream_.PublishLine(
      line.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool LiveSession::Open() { return session_.Open(); }

bool LiveSession::Start(const std::function<bool()>& stopAsked) {
  thread_ = std::thread([this] { Main(); });
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(50),
                         [this] { return phase_ != Phase::kLoading; })) {
    if (stopAsked && stopAsked()) return false;
  }
  return phase_ == Phase::kLoaded;
}

// Moves on only from the loaded phase. repaced_ makes the loop count due times from now, not from
// the load.
void LiveSession::Go() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::kLoaded) phase_ = Phase::kGoing;
    repaced_ = true;
  }
  wake_.notify_all();
}

int LiveSession::Stop(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopWhy_ = why;
    if (phase_ != Phase::kDone) phase_ = Phase::kStopping;
  }
  stopAsked_ = true;
  wake_.notify_all();
  if (!thread_.joinable()) return status_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [this] { return phase_ == Phase::kDone; };
    // A frame or a load that has not returned by the grace time is given
    // up on; a shutdown under way gets a while more.
    if (!wake_.wait_for(lock, settings_.stopGrace, done) &&
        !(windingUp_ && wake_.wait_for(lock, kShutdownGrace, done))) {
      lock.unlock();
      Abandon(why);
    }
  }
  thread_.join();
  return status_;
}

bool LiveSession::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return phase_ == Phase::kDone;
}

void LiveSession::Abandon(const std::string& why) {
  const MemoryOrigin call = session_.CallRunning();
  session_.AbandonTrace();
  WriteRecording();
  double now = 0;
  double step = 0.05;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now = now_;
    step = step_;
  }
  const std::string stuck =
      call.plugin.empty()
          ? std::string("the session did not return from what it was doing")
          : call.plugin + " did not return from " +
                (call.call.empty() ? std::string("its call") : call.call);
  session_.Note((why.empty()
                     ? std::string()
                     : "stopped at " + TimeText(now, TimeDecimals(step)) +
                           " s by " + why + "; ") +
                stuck + "; " + std::to_string(frames_.load()) +
                " frames run; the plug-ins were not shut down");
  modules_.RemoveCopies();
  out_.flush();
  std::_Exit(SignalStatus(why));
}

// Steps still waiting are dropped, so none is left over for a later pause. Without a new anchor
// the time spent paused would count as lag.
void LiveSession::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    told_ = true;
    paused_ = paused;
    stepsAsked_ = 0;
    repaced_ = true;
  }
  wake_.notify_all();
}

// Counts only while paused, and one call runs one frame: three calls in a row give three frames.
void LiveSession::StepOneFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) ++stepsAsked_;
  }
  wake_.notify_all();
}

// A speed of 2 runs two simulated seconds in one real second; 0 runs without waiting.
void LiveSession::SetSpeed(double speed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    told_ = true;
    speed_ = speed;
    repaced_ = true;
  }
  wake_.notify_all();
}

// Only leaves a flag for Main, so several calls before the loop looks make one restart.
void LiveSession::Restart() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    restartAsked_ = true;
  }
  wake_.notify_all();
}

bool LiveSession::Rewind(double time, std::string* why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const double frames = time / step_;
    const double last = now_ / step_;
    if (!(frames >= 0) || !(frames <= last + 0.5)) {
      *why = "rewind goes back to a time from 0 to the session's " +
             TimeText(now_, TimeDecimals(step_)) + " s";
      return false;
    }
    rewindFrames_ = static_cast<int>(std::lround(frames));
  }
  wake_.notify_all();
  return true;
}

void LiveSession::Replay(int frames, const std::vector<Recording::Input>& kept,
                         size_t dropped, double from) {
  AircraftRun& run = session_.Run();
  const double step = running_->step;
  // Inputs the page gives meanwhile come after the replay.
  std::deque<std::string> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting.swap(inputs_);
  }
  replaying_ = true;
  size_t next = 0;
  for (int frame = 1; frame <= frames && !stopAsked_; ++frame) {
    // Each input goes to the frame it was taken in: recorded at the frame's
    // time, or up to half a step after it where that frame's events were.
    const double frameTime = run.Now() + step;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (next < kept.size() && kept[next].at <= frameTime + step / 2) {
        inputs_.push_back(kept[next++].directive);
      }
    }
    RunOneFrame();
  }
  replaying_ = false;
  const std::string to = TimeText(run.Now(), TimeDecimals(step));
  const std::string note =
      "rewound on the page from " + TimeText(from, TimeDecimals(step)) +
      " s to " + to + " s" +
      (dropped == 0 ? std::string()
                    : ": the " + std::to_string(dropped) +
                          " input(s) given after it were dropped");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& input : waiting) inputs_.push_back(std::move(input));
    recording_->AddNote(now_, "Branched here, " + note);
    paused_ = true;
    stepsAsked_ = 0;
    repaced_ = true;
    told_ = true;
  }
  session_.Note(note + "; paused here, and going on branches from here");
  Publish(true);
}

FlightSource LiveSession::Flight() const {
  FlightSource source;
  const SessionSettings& settings = session_.Settings();
  source.aircraft = settings.aircraft;
  source.modules = settings.modules;
  source.outputs = {settings.trace, settings_.record};
  source.recording = RecordingText();
  return source;
}

std::string LiveSession::HistoryJson() const {
  json history;
  json datums = json::object();
  {
    std::lock_guard<std::mutex> lock(historyMutex_);
    history["serial"] = serial_;
    for (const auto& [key, samples] : history_.All()) {
      json& series = datums[key];
      for (const DatumHistory::Point& point : samples) {
        series.push_back({point.time, point.value});
      }
    }
  }
  history["datums"] = std::move(datums);
  history["kinds"] = TimelineKinds();
  history["span"] = DatumHistory::kSeconds;
  return history.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Empty until a frame has moved now_ past 0. Takes mutex_ itself, so a caller must not hold it.
std::string LiveSession::RecordingText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!recording_ || now_ <= 0) return "";
  return recording_->Text(now_);
}

std::vector<GaugeOnPage> LiveSession::Gauges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gauges_;
}

bool LiveSession::Give(const std::string& directive, std::string* why,
                       std::string* warning) {
  // Read against the run as it is, between two frames; a load (the click
  // areas probed) may take long, and the page is not kept waiting for it.
  ++inputsWaiting_;
  std::unique_lock<std::timed_mutex> run(runLock_, std::chrono::seconds(2));
  --inputsWaiting_;
  if (!run.owns_lock() || !ready_) {
    *why = "the aircraft is loading; give the input again once it runs";
    return false;
  }
  AircraftRun::InputReading reading = session_.Run().ReadInput(directive);
  if (!reading.action) {
    *why = reading.fault;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A flood of input cannot grow without bound: the frames take them in.
  if (inputs_.size() >= 1000) {
    *why = "too many inputs wait for the next frame";
    return false;
  }
  inputs_.push_back(directive);
  *warning = reading.warning;
  told_ = true;
  return true;
}

bool LiveSession::Load() {
  running_ = std::make_unique<Running>();
  Running& r = *running_;
  if (!session_.Load()) return false;
  StandInHost& host = session_.Host();
  AircraftRun& run = session_.Run();
  std::vector<GaugeOnPage> gauges = FindGauges();
  frames_ = 0;
  std::map<std::string, std::string> files;
  for (const auto& plugin : host.Plugins()) {
    files[plugin->name] = host.ModulePath(plugin->name);
  }
  modules_.Watch(files);
  r.step = run.StepSeconds();
  session_.Note("Serving " + session_.ShownPath() + " (\"" +
                host.UserAircraftName() + "\") in steps of " +
                NumberText(r.step) + " s, on the simulated clock from " +
                InstantText(host.Clock().Start()) +
                (settings_.session.playEvents ? "" : ", without its events"));
  // A session has no stop time: the page or a signal ends it.
  session_.WriteHeading(r.step, std::nullopt);
  TimelineOptions lines;
  lines.beforeLine = [this](const std::string& source,
                            const std::string& kind) {
    lineSource_ = source;
    lineOf_ = kind;
  };
  run.SetTimeline(std::move(lines));
  {
    std::lock_guard<std::mutex> lock(historyMutex_);
    history_.Clear();
  }
  RunOptions options;
  options.stepSeconds = r.step;
  run.BeginRun(options);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gauges_ = std::move(gauges);
    keysOfDefinition_ = run.KeysOfDefinition();
    recording_ = std::make_unique<Recording>(
        run.DefinitionText(), settings_.session.playEvents, r.step);
    now_ = 0;
    step_ = r.step;
  }
  return true;
}

std::vector<GaugeOnPage> LiveSession::FindGauges() {
  Running& r = *running_;
  StandInHost& host = session_.Host();
  r.gauges.clear();
  r.shown.clear();
  std::map<std::string, int> perType;
  std::vector<GaugeOnPage> gauges;
  for (const auto& record : host.Objects()) {
    if (record->destroyed || record->isWorldObject) continue;
    std::string type;
    for (const auto& [pair, plugin] : host.Registrations()) {
      if (plugin == record->plugin && pair.first == tags::kGauge) {
        type = Trimmed(TagText(pair.second));
      }
    }
    if (type.empty()) continue;
    Surface* surface = host.GaugeSurface(&record->abi);
    if (!surface) continue;
    const int count = ++perType[type];
    GaugeOnPage gauge;
    gauge.id = type + (count > 1 ? "-" + std::to_string(count) : "");
    gauge.type = type;
    gauge.width = surface->Width();
    gauge.height = surface->Height();
    ProbeTarget target;
    if (ProbeTargetOf(host, &record->abi, &target)) {
      if (const ClickAreaMap* map =
              clickAreas_.Find(target, &gauge.areasNotFound)) {
        gauge.areas = map->areas;
        gauge.radios = map->radios;
      } else {
        host.ReportWarning(ReportKind::kPluginLoad,
                           "the click areas of " + type +
                               " were not found: " + gauge.areasNotFound);
      }
    }
    r.gauges.push_back({gauge, &record->abi});
    gauges.push_back(gauge);
  }
  return gauges;
}

void LiveSession::TakeNewBuilds() {
  Running& r = *running_;
  const auto now = Clock::now();
  if (now - r.lookedForBuilds < std::chrono::milliseconds(500)) return;
  r.lookedForBuilds = now;
  for (const std::string& name : modules_.Changed()) {
    std::string why;
    const std::string copy = modules_.CopyToLoad(name, &why);
    // A build that crashes or hangs while it starts would take the session
    // with it: it is started in a child process first.
    validate::Settings trial;
    trial.dataFolder = std::filesystem::current_path().string();
    if (!copy.empty() &&
        validate::TryStartInChild(
            {name, copy}, trial, kTrialSeconds,
            [this] { return stopAsked_.load(); }, &why) &&
        session_.Run().ReloadPlugin(name, copy, &why)) {
      session_.Run().LogLine(name,
                             "reloaded: its new build runs from here, its "
                             "objects made again from the definition");
      std::vector<GaugeOnPage> gauges = FindGauges();
      std::lock_guard<std::mutex> lock(mutex_);
      gauges_ = std::move(gauges);
    } else {
      session_.Host().ReportError(ReportKind::kPluginLoad,
                                  "the new build of " + name +
                                      " was not taken (" + why +
                                      "); the running build goes on");
    }
    r.changed = true;
    r.picturesStale = true;
    // The frames waited for the new build: they go on from here, not
    // racing to make up for it.
    std::lock_guard<std::mutex> lock(mutex_);
    repaced_ = true;
  }
}

void LiveSession::Unload() {
  if (!running_) return;
  Running& r = *running_;
  session_.Run().EndRun();
  bool written = session_.Shutdown();
  if (!WriteRecording()) written = false;
  const bool clean = session_.WriteSummary(r.frames, r.step, stopWhy_);
  status_ = written && clean ? 0 : 1;
  running_.reset();
}

bool LiveSession::WriteRecording() {
  if (settings_.record.empty()) return true;
  const std::string recording = RecordingText();
  std::string error;
  OutputFile file;
  bool saved = !recording.empty() && file.Open(settings_.record, &error);
  if (saved) {
    file.Write(recording);
    saved = file.Commit(&error);
  }
  if (saved) {
    session_.Note("wrote " + settings_.record);
  } else {
    session_.Say(recording.empty() ? "no recording written: no frame ran"
                                   : error);
  }
  return saved;
}

void LiveSession::RunOneFrame() {
  Running& r = *running_;
  AircraftRun& run = session_.Run();
  std::deque<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.swap(inputs_);
  }
  // Each was read when it came; read again, it reaches the objects of the
  // run as it is now (a plug-in reloaded since, or the aircraft restarted).
  std::vector<AircraftRun::Action> inputs;
  std::vector<std::string> taken;
  for (std::string& text : texts) {
    AircraftRun::InputReading reading = run.ReadInput(text);
    if (!reading.action) {
      session_.Say("warning: the input " + text +
                       " no longer reads and was not given: " + reading.fault,
                   "warning");
      continue;
    }
    inputs.push_back(std::move(reading.action));
    taken.push_back(std::move(text));
  }
  run.RunFrame(inputs);
  ++r.frames;
  ++frames_;
  {
    std::lock_guard<std::mutex> lock(historyMutex_);
    for (const auto& [key, datum] : session_.Host().Bus().Datums()) {
      history_.Add(TagText(key.first) + "/" + TagText(key.second), run.Now(),
                   datum.AsDouble());
    }
    history_.EndFrame(run.Now());
  }
  bool recordingFilled = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = run.Now();
    for (std::string& text : taken) {
      if (r.recorded + text.size() > kRecordingLimit) {
        recordingFilled = !std::exchange(r.recordingFull, true);
        continue;
      }
      r.recorded += text.size();
      recording_->Add(recording_->InputTime(now_), std::move(text));
    }
  }
  if (recordingFilled) {
    session_.Say("warning: the recording reached its ceiling of " +
                     std::to_string(kRecordingLimit) +
                     " bytes of inputs: later inputs are given but not "
                     "recorded",
                 "warning");
  }
  r.changed = true;
  r.picturesStale = true;
}

void LiveSession::PublishPictures() {
  Running& r = *running_;
  for (auto& [gauge, object] : r.gauges) {
    Surface* surface = session_.Host().DrawGauge(object);
    if (!surface) continue;
    Image picture = surface->Snapshot();
    std::vector<uint32_t>& shown = r.shown[gauge.id];
    if (shown == picture.pixels) continue;
    shown = picture.pixels;
    stream_.PublishPicture(
        gauge.id, json{{"gauge", gauge.id},
                       {"type", gauge.type},
                       {"width", picture.width},
                       {"height", picture.height},
                       {"png", Base64(EncodePng(picture))}}
                      .dump(-1, ' ', false, json::error_handler_t::replace));
  }
  session_.Host().ClearCalls();
  r.picturesStale = false;
}

void LiveSession::Publish(bool force) {
  Running& r = *running_;
  const auto now = Clock::now();
  if (!force && now - r.published < kPublishEvery) return;
  // With nobody watching, the state kept for a page that joins is brought
  // up to date only as often as the clock is told.
  const bool watched = stream_.Watchers() > 0;
  if (!force && !watched && r.publishedWhole &&
      now - r.publishedClock < kClockEvery) {
    return;
  }
  // The state is kept for pages that join later; drawing the gauges waits
  // for a page to watch.
  if (r.picturesStale && (force || watched)) PublishPictures();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r.changed = r.changed || std::exchange(told_, false);
  }
  if (countsChanged_.exchange(false)) r.changed = true;
  if (!r.changed && !force) return;
  StandInHost& host = session_.Host();
  AircraftRun& run = session_.Run();
  const auto dump = [](const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  std::map<std::string, json> fields;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fields["paused"] = paused_;
    fields["speed"] = speed_;
    fields["keys"] = keysOfDefinition_;
    fields["queued"] = inputs_.size();
  }
  fields["time"] = TimeText(run.Now(), TimeDecimals(r.step));
  fields["seconds"] = run.Now();
  fields["frame"] = run.Frame();
  fields["step"] = r.step;
  fields["events"] = settings_.session.playEvents;
  fields["errors"] = errors_.load();
  fields["warnings"] = warnings_.load();
  fields["restarts"] = restarts_.load();
  json gauges = json::array();
  for (const auto& [gauge, object] : r.gauges) {
    json areas = json::array();
    for (const ClickArea& area : gauge.areas) {
      json rects = json::array();
      for (const AreaRect& rect : area.rects) {
        rects.push_back({rect.x, rect.y, rect.width, rect.height});
      }
      areas.push_back({{"number", area.number}, {"rects", rects}});
    }
    json radios = json::array();
    for (const RadioUnit& radio : gauge.radios) {
      radios.push_back({{"radio", radio.kind}, {"unit", radio.unit}});
    }
    gauges.push_back({{"gauge", gauge.id},
                      {"type", gauge.type},
                      {"width", gauge.width},
                      {"height", gauge.height},
                      {"areas", areas},
                      {"areasNotFound", gauge.areasNotFound},
                      {"radios", radios}});
  }
  fields["gauges"] = std::move(gauges);
  json sounds = json::array();
  const SceneState& scene = host.Scene();
  for (SoundHandle handle = 1; const Sound* sound = scene.SoundOf(handle);
       ++handle) {
    if (!scene.IsPlaying(handle, run.Now())) continue;
    sounds.push_back({{"sound", sound->name},
                      {"volume", sound->volume},
                      {"player", sound->player}});
  }
  fields["sounds"] = std::move(sounds);
  const UserAircraft& aircraft = host.Aircraft();
  json engines = json::object();
  for (const auto& [engine, engineState] : aircraft.engineStates) {
    engines[std::to_string(engine)] = engineState;
  }
  json radios = json::array();
  for (const auto& [key, radio] : aircraft.radios) {
    radios.push_back({{"radio", key.first},
                      {"unit", key.second},
                      {"active", radio.active},
                      {"standby", radio.standby}});
  }
  fields["aircraft"] = {{"engines", engines},
                        {"lever", host.Throttle().lever},
                        {"throttle", host.Throttle().engine},
                        {"radios", radios},
                        {"position", Xyz(aircraft.position)},
                        {"orientation", Xyz(aircraft.orientation)},
                        {"acceleration", Xyz(aircraft.acceleration)},
                        {"keyInput", host.Scene().KeyInputEnabled()}};

  // What changed since the state published last; all of it the first time.
  const bool whole = !r.publishedWhole;
  EventStream::State change;
  for (auto& [name, value] : fields) {
    std::string text = dump(value);
    if (whole || r.sentFields[name] != text) {
      change.fields[name] = std::move(text);
    }
  }
  // The data bus: few data, each compared as the page shows it.
  {
    auto& list = change.lists["datums"];
    std::set<std::pair<Tag, Tag>> held;
    for (const auto& [key, datum] : host.Bus().Datums()) {
      held.insert(key);
      const std::string receiver = TagText(key.first);
      const std::string tag = TagText(key.second);
      json shown = {{"receiver", receiver},
                    {"datum", tag},
                    {"form", datum.isReal ? "real" : "int"},
                    {"value", DatumText(datum)},
                    {"number", datum.AsDouble()}};
      // The words the plot uses for the data the host knows.
      const std::string words = plot::DatumWords(receiver, tag);
      if (!words.empty()) shown["words"] = words;
      std::string text = dump(shown);
      std::string& sent = r.sentDatums[key];
      if (!whole && sent == text) continue;
      sent = text;
      list[OrderOf(key.first, key.second)] = {dump(receiver + "/" + tag),
                                              std::move(text)};
    }
    for (auto it = r.sentDatums.begin(); it != r.sentDatums.end();) {
      if (held.count(it->first)) {
        ++it;
        continue;
      }
      list[OrderOf(it->first.first, it->first.second)] = {
          dump(TagText(it->first.first) + "/" + TagText(it->first.second)),
          std::nullopt};
      it = r.sentDatums.erase(it);
    }
  }
  // The parts: only looked through when one showed another keyframe.
  if (whole || scene.KeyframeChanges() != r.keyframeChanges) {
    r.keyframeChanges = scene.KeyframeChanges();
    auto& list = change.lists["parts"];
    const auto& keyframes = scene.Keyframes();
    auto sent = r.sentParts.begin();
    for (const auto& [part, keyframe] : keyframes) {
      while (sent != r.sentParts.end() && sent->first < part) {
        list[sent->first] = {dump(sent->first), std::nullopt};
        sent = r.sentParts.erase(sent);
      }
      if (sent != r.sentParts.end() && sent->first == part) {
        if (!whole && sent->second == keyframe) {
          ++sent;
          continue;
        }
        sent->second = keyframe;
        ++sent;
      } else {
        r.sentParts.emplace_hint(sent, part, keyframe);
      }
      // Thousands of parts may move in a frame: their text is put
      // together as the JSON library writes it, without a document each.
      std::string key = dump(part);
      std::string text = "{\"keyframe\":" + std::to_string(keyframe) +
                         ",\"part\":" + key + "}";
      list.emplace_hint(list.end(), part,
                        EventStream::Item{std::move(key), std::move(text)});
    }
    while (sent != r.sentParts.end()) {
      list[sent->first] = {dump(sent->first), std::nullopt};
      sent = r.sentParts.erase(sent);
    }
  }
  // The world objects alive, compared by what the page shows of them.
  {
    auto& list = change.lists["world"];
    auto sent = r.sentWorld.begin();
    const auto gone = [&](auto at) {
      list[OrderOf(at->first, 0)] = {std::to_string(at->first), std::nullopt};
      return r.sentWorld.erase(at);
    };
    for (const auto& [id, object] : host.World().All()) {
      if (object.destroyed) continue;
      while (sent != r.sentWorld.end() && sent->first < id) sent = gone(sent);
      const SentObject shown{object.model, object.owner, object.position,
                             object.orientation};
      if (sent != r.sentWorld.end() && sent->first == id) {
        if (!whole && sent->second == shown) {
          ++sent;
          continue;
        }
        sent->second = shown;
        ++sent;
      } else {
        r.sentWorld.emplace_hint(sent, id, shown);
      }
      list[OrderOf(id, 0)] = {std::to_string(id),
                              dump({{"id", id},
                                    {"model", object.model},
                                    {"owner", object.owner},
                                    {"position", Xyz(object.position)},
                                    {"orientation", Xyz(object.orientation)}})};
    }
    while (sent != r.sentWorld.end()) sent = gone(sent);
  }
  for (auto list = change.lists.begin(); list != change.lists.end();) {
    list = whole || !list->second.empty() ? std::next(list)
                                          : change.lists.erase(list);
  }

  // Only the clock moved: the page is told a few times a second, enough for
  // its clock, and the points of the charts wait for a state with changes.
  bool clockOnly = change.lists.empty();
  for (const auto& [name, text] : change.fields) {
    if (name != "time" && name != "seconds" && name != "frame") {
      clockOnly = false;
    }
  }
  bool pointsWaiting = false;
  {
    std::lock_guard<std::mutex> lock(historyMutex_);
    pointsWaiting = history_.HasNew();
  }
  if (!force && !whole && !pointsWaiting && change.Empty()) {
    r.changed = false;
    return;
  }
  if (!force && !whole && clockOnly && !pointsWaiting &&
      now - r.publishedClock < kClockEvery) {
    return;
  }
  for (const auto& [name, text] : change.fields) r.sentFields[name] = text;
  r.changed = false;
  r.published = now;
  r.publishedClock = now;
  {
    // The charts' points since the last state; null when there were too
    // many, or a page missed some: it fetches the history again.
    std::map<std::string, std::vector<DatumHistory::Point>> taken;
    std::lock_guard<std::mutex> lock(historyMutex_);
    change.fields["serial"] = std::to_string(++serial_);
    if (history_.TakeNew(&taken)) {
      json points = json::object();
      for (const auto& [key, list] : taken) {
        json& series = points[key];
        for (const DatumHistory::Point& point : list) {
          series.push_back({point.time, point.value});
        }
      }
      change.fields["points"] = dump(points);
    } else {
      change.fields["points"] = "null";
    }
  }
  // Names from the plug-ins need not be UTF-8: such bytes are replaced.
  if (whole) {
    r.publishedWhole = true;
    stream_.PublishWhole(std::move(change));
  } else {
    stream_.PublishChange(std::move(change));
  }
}

void LiveSession::Main() {
  // Nothing thrown on this thread may end the program before the trace,
  // the recording and the summary are written.
  try {
    RunSession();
  } catch (const std::exception& failure) {
    Fail(failure.what());
  } catch (...) {
    Fail("an exception of no known type");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::kDone;
  }
  wake_.notify_all();
}

void LiveSession::Fail(const std::string& cause) {
  windingUp_ = true;
  session_.Say("the session failed: " + cause + "; it ends here");
  try {
    std::lock_guard<std::timed_mutex> using_(runLock_);
    ready_ = false;
    if (running_) Unload();
  } catch (const std::exception& failure) {
    session_.Say(std::string("ending the session failed too: ") +
                 failure.what());
  } catch (...) {
    session_.Say("ending the session failed too");
  }
  status_ = 1;
}

void LiveSession::RunSession() {
  bool loaded = false;
  {
    std::lock_guard<std::timed_mutex> using_(runLock_);
    loaded = Load();
    ready_ = loaded;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop asked for while it loaded stays asked.
    if (phase_ == Phase::kLoading) {
      phase_ = loaded ? Phase::kLoaded : Phase::kFailed;
    }
  }
  wake_.notify_all();
  if (!loaded) {
    running_.reset();
    status_ = 1;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return phase_ != Phase::kLoaded; });
  }
  // What uses the host and the run holds runLock_, never while mutex_ is
  // held: Give takes them in that order.
  auto usingRun = [this](auto work) {
    // An input waiting to be read goes first: reading it is quick, and
    // frames run as fast as they go would otherwise keep the lock.
    while (inputsWaiting_ > 0) std::this_thread::yield();
    std::lock_guard<std::timed_mutex> using_(runLock_);
    work();
  };
  usingRun([this] { Publish(true); });
  Clock::time_point anchorWall;
  double anchorSimulated = 0;
  for (;;) {
    bool restart = false;
    int rewindTo = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (phase_ == Phase::kStopping) break;
      restart = std::exchange(restartAsked_, false);
      rewindTo = std::exchange(rewindFrames_, -1);
      if (!restart && rewindTo < 0) {
        if (paused_ && stepsAsked_ == 0) {
          wake_.wait_for(lock, std::chrono::milliseconds(100));
          lock.unlock();
          usingRun([this] {
            TakeNewBuilds();
            Publish(false);
          });
          continue;
        }
        if (paused_) {
          --stepsAsked_;
        } else if (speed_ > 0) {
          const double now = session_.Run().Now();
          const double next = now + running_->step;
          if (repaced_) {
            anchorWall = Clock::now();
            anchorSimulated = now;
            repaced_ = false;
          }
          // In seconds as doubles: a long step at a slow speed is more
          // time than the clock's ticks can count.
          const double ahead =
              (next - anchorSimulated) / speed_ -
              std::chrono::duration<double>(Clock::now() - anchorWall).count();
          if (ahead < -kCatchUpSeconds) {
            repaced_ = true;
          } else if (ahead > 0) {
            constexpr double kLongestWait = 3600;
            wake_.wait_for(lock, std::chrono::duration<double>(
                                     std::min(ahead, kLongestWait)));
            continue;  // a command may have come meanwhile
          }
        }
      }
    }
    if (restart || rewindTo >= 0) {
      // A rewind is a restart that replays what the session was given up
      // to the frame asked for.
      const bool rewind = !restart;
      bool reloaded = false;
      usingRun([this, &reloaded, rewind, rewindTo] {
        ready_ = false;
        std::vector<Recording::Input> kept;
        size_t dropped = 0;
        double from = 0;
        if (rewind) {
          std::lock_guard<std::mutex> lock(mutex_);
          const double to = rewindTo * step_;
          kept = recording_->InputsUpTo(to);
          dropped = recording_->InputsAfter(to);
          from = now_;
        }
        Unload();
        stream_.Forget();
        errors_ = 0;
        warnings_ = 0;
        ++restarts_;
        session_.Note(rewind ? "rewinding from the page: the aircraft loads "
                               "again and replays what it was given"
                             : "restarted from the page: the aircraft loads "
                               "again from time 0");
        reloaded = Load();
        ready_ = reloaded;
        if (reloaded && rewind) Replay(rewindTo, kept, dropped, from);
      });
      if (!reloaded) {
        Line(rewind ? "the rewind did not load" : "the restart did not load",
             "error");
        break;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      repaced_ = true;
      continue;
    }
    bool stepping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stepping = paused_;
    }
    usingRun([this, stepping] {
      TakeNewBuilds();
      RunOneFrame();
      Publish(stepping);
    });
  }
  windingUp_ = true;
  std::lock_guard<std::timed_mutex> using_(runLock_);
  ready_ = false;
  if (running_) Unload();
}

}  // namespace standin::serve
