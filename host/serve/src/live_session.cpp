#include "serve/live_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "definition/aircraft_run.h"
#include "definition/report_event.h"
#include "definition/trace_file.h"
#include "serve/base64.h"
#include "standin/host.h"
#include "support/image_files.h"
#include "support/number_text.h"
#include "support/output_file.h"
#include "standin/tag_text.h"

namespace standin::serve {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// The page is told at most this often what changed, however fast the
// frames go: 25 times a second.
constexpr auto kPublishEvery = std::chrono::milliseconds(40);

// Splits what the run logs into lines and hands each on.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(std::function<void(const std::string&)> line)
      : line_(std::move(line)) {}

 protected:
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

// A number as a directive's item that reads back as the same double.
std::string ExactText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

json Xyz(const Vector3& v) { return json::array({v.v[0], v.v[1], v.v[2]}); }

// The key codes the definition's <keyp> directives press, in order, each
// once.
std::vector<int> KeysOfDefinition(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  TextStream stream(path, text.str());
  std::vector<int> keys;
  const std::vector<StreamItem>& items = stream.Items();
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].kind != StreamItem::Kind::kTag ||
        TagFromText(items[i].text) != MakeTag("keyp")) {
      continue;
    }
    char* end = nullptr;
    const long code = std::strtol(items[i + 1].text.c_str(), &end, 10);
    if (*end != '\0' || code <= 0 || code > 255) continue;
    bool seen = false;
    for (int key : keys) seen = seen || key == code;
    if (!seen) keys.push_back(static_cast<int>(code));
  }
  return keys;
}

bool IsTag(const json& value) {
  return value.is_string() && !value.get<std::string>().empty() &&
         value.get<std::string>().size() <= 4 &&
         value.get<std::string>().find_first_of("\"<> \t\r\n") ==
             std::string::npos;
}

bool IsFinite(const json& value) {
  return value.is_number() && std::isfinite(value.get<double>());
}

bool IsWhole(const json& value, long long low, long long high) {
  if (!value.is_number_integer()) return false;
  const long long number = value.get<long long>();
  return number >= low && number <= high;
}

}  // namespace

struct LiveSession::Running {
  explicit Running(std::function<void(const std::string&)> line)
      : buffer(std::move(line)), log(&buffer) {}
  LineBuffer buffer;
  std::ostream log;
  std::unique_ptr<StandInHost> host;
  std::unique_ptr<AircraftRun> run;
  TraceWriter trace;
  std::vector<std::pair<GaugeOnPage, HostObject*>> gauges;
  std::map<std::string, std::vector<uint32_t>> shown;  // pixels per gauge id
  Clock::time_point published{};
  bool picturesStale = true;
  Clock::time_point lookedForBuilds{};
  bool changed = true;  // since the last state published
  double step = 0.05;
  int frames = 0;
};

LiveSession::LiveSession(SessionSettings settings, EventStream& stream,
                         std::ostream& out, std::ostream& err)
    : settings_(std::move(settings)), stream_(stream), out_(out), err_(err) {
  paused_ = settings_.paused;
  speed_ = settings_.speed;
}

LiveSession::~LiveSession() {
  if (thread_.joinable()) Stop("");
}

void LiveSession::Line(const std::string& text, const char* kind) {
  stream_.PublishLine(json{{"text", text}, {"kind", kind}}.dump());
}

bool LiveSession::Start() {
  thread_ = std::thread([this] { Main(); });
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return phase_ != Phase::kLoading; });
  return phase_ == Phase::kLoaded;
}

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
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  return status_;
}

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

void LiveSession::StepOneFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) ++stepsAsked_;
  }
  wake_.notify_all();
}

void LiveSession::SetSpeed(double speed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    told_ = true;
    speed_ = speed;
    repaced_ = true;
  }
  wake_.notify_all();
}

void LiveSession::Restart() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    restartAsked_ = true;
  }
  wake_.notify_all();
}

std::string LiveSession::RecordingText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!recording_ || now_ <= 0) return "";
  return recording_->Text(now_);
}

std::vector<GaugeOnPage> LiveSession::Gauges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gauges_;
}

std::string LiveSession::Directive(const json& input, std::string* why) const {
  if (!input.is_object() || !input.contains("input") ||
      !input["input"].is_string()) {
    *why = "an input is an object with \"input\" naming its kind";
    return "";
  }
  const std::string kind = input["input"].get<std::string>();
  auto has = [&](const char* name) { return input.contains(name); };
  if (kind == "click") {
    if (!has("gauge") || !input["gauge"].is_string() || !has("x") ||
        !has("y") || !has("kind") || !IsWhole(input["kind"], 1, 2)) {
      *why = "a click has a gauge, x, y and kind 1 (left) or 2 (right)";
      return "";
    }
    const std::string id = input["gauge"].get<std::string>();
    for (const GaugeOnPage& gauge : gauges_) {
      if (gauge.id != id) continue;
      if (!IsWhole(input["x"], 0, gauge.width - 1) ||
          !IsWhole(input["y"], 0, gauge.height - 1)) {
        *why = "the click is outside the gauge's picture";
        return "";
      }
      // <clik> reaches the first gauge of a type.
      if (gauge.id != gauge.type) {
        *why = "only the first gauge of a type takes clicks";
        return "";
      }
      return "<clik> \"" + gauge.type + "\" " +
             std::to_string(input["x"].get<int>()) + " " +
             std::to_string(input["y"].get<int>()) + " " +
             std::to_string(input["kind"].get<int>());
    }
    *why = "no gauge \"" + id + "\" on the panel";
    return "";
  }
  if (kind == "key") {
    if (!has("code") || !IsWhole(input["code"], 1, 254)) {
      *why = "a key has a virtual-key code from 1 to 254";
      return "";
    }
    return "<keyp> " + std::to_string(input["code"].get<int>());
  }
  if (kind == "keyinput") {
    if (!has("on") || !input["on"].is_boolean()) {
      *why = "key input is on (true) or off (false)";
      return "";
    }
    return std::string("<keyi> ") + (input["on"].get<bool>() ? "on" : "off");
  }
  if (kind == "engine") {
    if (!has("engine") || !IsWhole(input["engine"], 1, 4) || !has("state") ||
        !IsWhole(input["state"], 0, 255)) {
      *why = "an engine input has an engine from 1 to 4 and a state";
      return "";
    }
    return "<engn> " + std::to_string(input["engine"].get<int>()) + " " +
           std::to_string(input["state"].get<int>());
  }
  if (kind == "lever") {
    if (!has("value") || !IsFinite(input["value"])) {
      *why = "the lever takes a number";
      return "";
    }
    return "<levr> " + ExactText(input["value"].get<double>());
  }
  if (kind == "datum") {
    if (!has("receiver") || !IsTag(input["receiver"]) || !has("datum") ||
        !IsTag(input["datum"]) || !has("form") || !input["form"].is_string() ||
        !has("value") || !IsFinite(input["value"])) {
      *why = "a datum has a receiver, a datum tag, a form and a value";
      return "";
    }
    const std::string form = input["form"].get<std::string>();
    const double value = input["value"].get<double>();
    if (form == "int") {
      if (value != std::floor(value) || value < -2147483648.0 ||
          value > 2147483647.0) {
        *why = "an int datum takes a 32-bit integer";
        return "";
      }
    } else if (form != "real") {
      *why = "a datum's form is int or real";
      return "";
    }
    return "<datm> \"" + input["receiver"].get<std::string>() + "\" \"" +
           input["datum"].get<std::string>() + "\" " + form + " " +
           ExactText(value);
  }
  if (kind == "radio") {
    if (!has("radio") || !has("active") || !IsFinite(input["active"]) ||
        !has("standby") || !IsFinite(input["standby"])) {
      *why = "a radio input has a radio kind, an active and a standby value";
      return "";
    }
    const json& radio = input["radio"];
    if (!(IsWhole(radio, 1, 1) || IsWhole(radio, 8, 8) ||
          IsWhole(radio, 64, 64))) {
      *why = "the radio kinds are 1 (COM), 8 (transponder) and 64 (ADF)";
      return "";
    }
    return "<radi> " + std::to_string(radio.get<int>()) + " " +
           ExactText(input["active"].get<double>()) + " " +
           ExactText(input["standby"].get<double>());
  }
  const std::map<std::string, const char*> vectors = {
      {"position", "posn"}, {"orientation", "ornt"}, {"acceleration", "accl"}};
  if (const auto vector = vectors.find(kind); vector != vectors.end()) {
    if (!has("xyz") || !input["xyz"].is_array() || input["xyz"].size() != 3 ||
        !IsFinite(input["xyz"][0]) || !IsFinite(input["xyz"][1]) ||
        !IsFinite(input["xyz"][2])) {
      *why = "a " + kind + " takes \"xyz\": three numbers";
      return "";
    }
    return std::string("<") + vector->second + "> " +
           ExactText(input["xyz"][0].get<double>()) + " " +
           ExactText(input["xyz"][1].get<double>()) + " " +
           ExactText(input["xyz"][2].get<double>());
  }
  *why = "no input of kind \"" + kind + "\"";
  return "";
}

bool LiveSession::Give(const json& input, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string directive = Directive(input, why);
  if (directive.empty()) return false;
  // A flood of input cannot grow without bound: the frames take them in.
  if (inputs_.size() >= 1000) {
    *why = "too many inputs wait for the next frame";
    return false;
  }
  inputs_.push_back(directive);
  told_ = true;
  return true;
}

bool LiveSession::Load(std::string* why) {
  running_ = std::make_unique<Running>([this](const std::string& line) {
    out_ << line << "\n";
    out_.flush();
    Line(line, "event");
  });
  Running& r = *running_;
  r.host = std::make_unique<StandInHost>(settings_.modules);
  StandInHost& host = *r.host;
  host.SetRecordingCalls(false);
  host.Clock().FollowSimulatedTime(CalendarClock::kDefaultStart);
  r.run = std::make_unique<AircraftRun>(host, r.log);
  AircraftRun& run = *r.run;
  run.SetPlayTimedEvents(settings_.playEvents);
  if (!settings_.trace.empty() && !r.trace.Open(settings_.trace, why)) {
    err_ << "standin: " << *why << "\n";
    return false;
  }
  run.OnEvent([&r](const RunEvent& event) { r.trace.Write(event); });
  host.SetReportSink([this, &r](const Report& report, uint64_t repeats) {
    std::string where = report.where.Text();
    if (where.empty()) {
      where = report.plugin;
      if (report.time) {
        where += (where.empty() ? "at " : " at ") +
                 TimeText(*report.time, TimeDecimals(r.run->StepSeconds())) +
                 " s";
      }
    }
    const char* severity = SeverityWord(report.severity);
    std::string said =
        repeats > 1 ? std::string(severity) + ", " + std::to_string(repeats) +
                          " times in all: " + PlacedText(report)
                    : std::string(severity) + ": " +
                          (where.empty() ? "" : where + ": ") + report.text;
    err_ << "standin: " << said << "\n";
    err_.flush();
    Line(said, severity);
    if (repeats > 1) return;
    r.trace.Write(ReportEvent(report, *r.run));
  });
  if (!run.Load(settings_.aircraft, why)) return false;
  if (settings_.loaded && !settings_.loaded(why)) {
    err_ << "standin: " << *why << "\n";
    return false;
  }
  std::vector<GaugeOnPage> gauges = FindGauges();
  std::map<std::string, std::string> files;
  for (const auto& plugin : host.Plugins()) {
    files[plugin->name] = host.ModulePath(plugin->name);
  }
  modules_.Watch(files);
  r.step = run.StepSeconds();
  RunOptions options;
  options.stepSeconds = r.step;
  run.BeginRun(options);
  const std::optional<std::string> definition =
      TextStream::ReadFile(settings_.aircraft);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gauges_ = std::move(gauges);
    definitionKeys_ = KeysOfDefinition(settings_.aircraft);
    recording_ = std::make_unique<Recording>(definition.value_or(""),
                                             settings_.playEvents, r.step);
    now_ = 0;
  }
  std::ostringstream header;
  header << "Serving " << settings_.aircraft << " (\""
         << host.UserAircraftName() << "\") in steps of " << NumberText(r.step)
         << " s, on the simulated clock"
         << (settings_.playEvents ? "" : ", without its events");
  Line(header.str(), "note");
  return true;
}

std::vector<GaugeOnPage> LiveSession::FindGauges() {
  Running& r = *running_;
  StandInHost& host = *r.host;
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
    if (!copy.empty() && r.run->ReloadPlugin(name, copy, &why)) {
      r.run->LogLine(name,
                     "reloaded: its new build runs from here, its "
                     "objects made again from the definition");
      std::vector<GaugeOnPage> gauges = FindGauges();
      std::lock_guard<std::mutex> lock(mutex_);
      gauges_ = std::move(gauges);
    } else {
      r.host->ReportError(ReportKind::kPluginLoad,
                          "the new build of " + name + " was not taken (" +
                              why + "); the running build goes on");
    }
    r.changed = true;
    r.picturesStale = true;
  }
}

void LiveSession::Unload() {
  if (!running_ || !running_->run) return;
  Running& r = *running_;
  AircraftRun& run = *r.run;
  StandInHost& host = *r.host;
  const double now = run.Now();
  run.EndRun();
  run.Shutdown();
  std::string error;
  bool written = true;
  if (!r.trace.Close(&error)) {
    err_ << "standin: " << error << "\n";
    written = false;
  }
  if (!settings_.record.empty()) {
    const std::string recording = RecordingText();
    OutputFile file;
    bool saved = !recording.empty() && file.Open(settings_.record, &error);
    if (saved) {
      file.Write(recording);
      saved = file.Commit(&error);
    }
    if (saved) {
      out_ << "wrote " << settings_.record << "\n";
      Line("wrote " + settings_.record, "note");
    } else {
      err_ << "standin: "
           << (recording.empty() ? "no recording written: no frame ran" : error)
           << "\n";
      written = false;
    }
  }
  const size_t bitmaps = host.Panel().Bitmaps().size();
  std::ostringstream summary;
  if (!stopWhy_.empty()) {
    summary << "stopped at " << TimeText(now, TimeDecimals(r.step)) << " s by "
            << stopWhy_ << "; ";
  }
  summary << r.frames << " frames run; " << host.Memory().LiveBlocks()
          << " host memory block(s) still held; ";
  if (bitmaps > 0) summary << bitmaps << " bitmap(s) never freed; ";
  summary << host.ErrorCount() << " error(s), " << host.WarningCount()
          << " warning(s)";
  out_ << summary.str() << "\n";
  out_.flush();
  Line(summary.str(), "note");
  for (const LiveBlock& block : host.Memory().LiveBlockList()) {
    err_ << "standin: still held: " << DescribeBlock(block) << "\n";
  }
  const bool clean =
      host.ErrorCount() == 0 && host.Memory().LiveBlocks() == 0 && bitmaps == 0;
  status_ = written && clean ? 0 : 1;
  r.run.reset();
  r.host.reset();
}

void LiveSession::RunOneFrame() {
  Running& r = *running_;
  std::deque<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.swap(inputs_);
  }
  std::vector<AircraftRun::Action> inputs;
  std::vector<std::string> taken;
  for (const std::string& text : texts) {
    if (auto action = r.run->ReadInput(text)) {
      inputs.push_back(*action);
      taken.push_back(text);
    }
  }
  r.run->RunFrame(inputs);
  ++r.frames;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = r.run->Now();
    for (std::string& text : taken) {
      recording_->Add(recording_->InputTime(now_), std::move(text));
    }
  }
  r.changed = true;
  r.picturesStale = true;
}

void LiveSession::PublishPictures() {
  Running& r = *running_;
  for (auto& [gauge, object] : r.gauges) {
    Surface* surface = r.host->DrawGauge(object);
    if (!surface) continue;
    Image picture = surface->Snapshot();
    std::vector<uint32_t>& shown = r.shown[gauge.id];
    if (shown == picture.pixels) continue;
    shown = picture.pixels;
    stream_.PublishPicture(gauge.id, json{{"gauge", gauge.id},
                                          {"type", gauge.type},
                                          {"width", picture.width},
                                          {"height", picture.height},
                                          {"png", Base64(EncodePng(picture))}}
                                         .dump());
  }
  r.host->ClearCalls();
  r.picturesStale = false;
}

void LiveSession::Publish(bool force) {
  Running& r = *running_;
  const auto now = Clock::now();
  if (!force && now - r.published < kPublishEvery) return;
  r.published = now;
  // The state is kept for pages that join later; drawing the gauges waits
  // for a page to watch.
  if (r.picturesStale && (force || stream_.Watchers() > 0)) PublishPictures();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r.changed = r.changed || std::exchange(told_, false);
  }
  if (!r.changed && !force) return;
  r.changed = false;
  StandInHost& host = *r.host;
  AircraftRun& run = *r.run;
  json state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state["paused"] = paused_;
    state["speed"] = speed_;
    state["keys"] = definitionKeys_;
    state["queued"] = inputs_.size();
  }
  state["time"] = TimeText(run.Now(), TimeDecimals(r.step));
  state["seconds"] = run.Now();
  state["frame"] = run.Frame();
  state["step"] = r.step;
  state["events"] = settings_.playEvents;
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
    gauges.push_back({{"gauge", gauge.id},
                      {"type", gauge.type},
                      {"width", gauge.width},
                      {"height", gauge.height},
                      {"areas", areas},
                      {"areasNotFound", gauge.areasNotFound}});
  }
  state["gauges"] = gauges;
  json datums = json::array();
  for (const auto& [key, datum] : host.Bus().Datums()) {
    datums.push_back({{"receiver", TagText(key.first)},
                      {"datum", TagText(key.second)},
                      {"form", datum.isReal ? "real" : "int"},
                      {"value", DatumText(datum)},
                      {"number", datum.AsDouble()}});
  }
  state["datums"] = datums;
  json parts = json::array();
  for (const auto& [part, keyframe] : host.Scene().Keyframes()) {
    parts.push_back({{"part", part}, {"keyframe", keyframe}});
  }
  state["parts"] = parts;
  json sounds = json::array();
  const SceneState& scene = host.Scene();
  for (SoundHandle handle = 1; const Sound* sound = scene.SoundOf(handle);
       ++handle) {
    if (!scene.IsPlaying(handle, run.Now())) continue;
    sounds.push_back({{"sound", sound->name},
                      {"volume", sound->volume},
                      {"player", sound->player}});
  }
  state["sounds"] = sounds;
  json world = json::array();
  for (const auto& [id, object] : host.World().All()) {
    if (object.destroyed) continue;
    world.push_back({{"id", id},
                     {"model", object.model},
                     {"owner", object.owner},
                     {"position", Xyz(object.position)},
                     {"orientation", Xyz(object.orientation)}});
  }
  state["world"] = world;
  const UserAircraft& aircraft = host.Aircraft();
  json engines = json::object();
  for (const auto& [engine, engineState] : aircraft.engineStates) {
    engines[std::to_string(engine)] = engineState;
  }
  json radios = json::array();
  for (const auto& [key, radio] : aircraft.radios) {
    radios.push_back({{"radio", key.first},
                      {"active", radio.active},
                      {"standby", radio.standby}});
  }
  state["aircraft"] = {{"engines", engines},
                       {"lever", host.Throttle().lever},
                       {"throttle", host.Throttle().engine},
                       {"radios", radios},
                       {"position", Xyz(aircraft.position)},
                       {"orientation", Xyz(aircraft.orientation)},
                       {"acceleration", Xyz(aircraft.acceleration)},
                       {"keyInput", host.Scene().KeyInputEnabled()}};
  stream_.PublishState(state.dump());
}

void LiveSession::Main() {
  std::string why;
  const bool loaded = Load(&why);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = loaded ? Phase::kLoaded : Phase::kFailed;
  }
  wake_.notify_all();
  if (!loaded) {
    // What did load is shut down as `standin run` does on a failed load.
    if (running_ && running_->run) {
      running_->run->EndRun();
      running_->run->Shutdown();
      std::string ignored;
      running_->trace.Close(&ignored);
    }
    running_.reset();
    status_ = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::kDone;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return phase_ != Phase::kLoaded; });
  }
  Publish(true);
  Clock::time_point anchorWall;
  double anchorSimulated = 0;
  for (;;) {
    bool restart = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (phase_ == Phase::kStopping) break;
      restart = std::exchange(restartAsked_, false);
      if (!restart) {
        if (paused_ && stepsAsked_ == 0) {
          wake_.wait_for(lock, std::chrono::milliseconds(100));
          lock.unlock();
          TakeNewBuilds();
          Publish(false);
          continue;
        }
        if (paused_) {
          --stepsAsked_;
        } else if (speed_ > 0) {
          const double next = running_->run->Now() + running_->step;
          if (repaced_) {
            anchorWall = Clock::now();
            anchorSimulated = running_->run->Now();
            repaced_ = false;
          }
          // In seconds as doubles: a long step at a slow speed is more
          // time than the clock's ticks can count.
          const double ahead =
              (next - anchorSimulated) / speed_ -
              std::chrono::duration<double>(Clock::now() - anchorWall).count();
          // Far behind (a slow frame, a busy machine): the pace starts
          // again from here rather than racing to catch up.
          if (ahead < -0.25) {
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
    if (restart) {
      Unload();
      stream_.Forget();
      std::string failure;
      const std::string restarted =
          "restarted from the page: the aircraft loads again from time 0";
      out_ << restarted << "\n";
      out_.flush();
      Line(restarted, "note");
      if (!Load(&failure)) {
        Line("the restart did not load: " + failure, "error");
        break;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      repaced_ = true;
      continue;
    }
    TakeNewBuilds();
    RunOneFrame();
    bool stepping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stepping = paused_;
    }
    Publish(stepping);
  }
  Unload();
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = Phase::kDone;
}

}  // namespace standin::serve
