// An aircraft definition run by the stand-in host.
//
// The definition (docs/stand-in-host.md, "Aircraft definitions") names the
// plug-ins to load, the objects to create by family and type with their
// tags, the datums the bus holds at the start, and timed events. Loading
// creates each object through the plug-in that registered its pair, hands
// it its tags through ReadTag and calls ObjectReset; Run then drives frames
// and logs what the plug-ins publish. Each area of the host adds the
// directives that set its state.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "definition/timeline.h"
#include "standin/host.h"
#include "standin/report.h"
#include "standin/run_event.h"
#include "standin/text_stream.h"

namespace standin {

struct RunOptions {
  double stepSeconds = 0.05;
  double stopSeconds = 10.0;
  bool realTime = false;  // pace frames by the wall clock
  bool logCalls = false;  // every service call becomes an event
  // GaugeDraw of every gauge each frame, as the simulator draws its panel.
  // Off, a gauge draws only when its picture is wanted: before a click
  // lands on it, or for RenderGauges after the run.
  bool drawGaugesEveryFrame = false;
  // Asked before each frame: true ends the run there, after the frame in
  // progress (a signal's flag, say). Called once a frame; allocates nothing.
  std::function<bool()> shouldStop = nullptr;
};

// What an <expt> of the definition states about the run, and what the run
// showed at the end of the frame at its time.
struct Expectation {
  SourcePlace where;
  std::string what;      // "indn/hyso"
  std::string expected;  // "850", "3.2 within 0.01"
  std::string actual;    // "900", "never set"; set once checked
  double at = 0.0;       // the time it was checked
  bool checked = false;
  bool met = false;
};

// The number of frames from 0 to the stop time; false with *why when the
// times are not finite numbers above 0 or run no frame.
bool CountFrames(double stepSeconds, double stopSeconds, int* frames,
                 std::string* why);

class AircraftRun {
 public:
  // What a directive does, applied at the start or at its time in the run.
  using Action = std::function<void()>;
  // A directive as read: its action, or none when its items were refused
  // (the fault is reported), and what to check once the whole definition
  // has loaded (a click outside its gauge), if anything.
  struct Reading {
    Reading() = default;
    Reading(Action doing, Action checking = {})
        : action(std::move(doing)), check(std::move(checking)) {}
    Action action;
    Action check;
  };
  // A directive's reader takes its items from the stream. Every directive
  // is read when the definition loads, timed ones included, so a fault is
  // found before the run starts; `standin check` reads through the same
  // readers.
  using Directive = std::function<Reading(TextStream& items)>;

  // --- definition_reader.cpp: reading a definition ---
  AircraftRun(StandInHost& host, std::ostream& log);

  // Reads and sets up the definition, reporting every fault it finds to
  // the host (kind kDefinition, with file and line) and going on after
  // each, so one load finds them all. False when any was found, with the
  // first one's text in *error. The file is read as untrusted input: a
  // regular file within kDefinitionFile's limit, holding something.
  bool Load(const std::string& path, std::string* error);
  // Loads from text; relative names resolve against folder.
  bool LoadText(const std::string& sourceName, const std::string& text,
                const std::string& folder, std::string* error);

  // Directives usable at the start and after <when>.
  void AddDirective(Tag tag, Directive directive);
  // A fault of the definition, or a warning about it, while it loads.
  void DefinitionError(const SourcePlace& where, std::string text);
  void DefinitionWarning(const SourcePlace& where, std::string text);
  // Whether an object block of this pair was refused (no loaded plug-in
  // registered it): the block's fault is told, not each click on it.
  bool ObjectBlockRefused(Tag family, Tag type) const;
  // The line of the <plug> that loaded the plug-in, 0 for none.
  int PluginLine(const std::string& pluginName) const;
  const std::string& SourceName() const { return sourceName_; }
  // The definition's text as Load read it.
  const std::string& DefinitionText() const { return definitionText_; }
  // The key codes the definition's <keyp> directives press, in their order,
  // each once: its reader notes them while the definition loads.
  void NoteKeyOfDefinition(int code);
  const std::vector<int>& KeysOfDefinition() const { return definitionKeys_; }

  // Under strict checking, what is otherwise a warning about the definition
  // (an event after the stop time) rejects it.
  void SetStrict(bool strict) { strict_ = strict; }
  bool Strict() const { return strict_; }
  // Reports each event timed after stopSeconds, which a run of that length
  // never reaches: a warning, or under strict checking an error (false).
  // Load checks against the definition's own stop time; a caller that runs
  // for another length may check again.
  bool CheckEventTimes(double stopSeconds);

  // --- aircraft_run.cpp: running it ---
  // Runs frames from 0 to the stop time, or until shouldStop says so;
  // returns the number of frames run (0 when the options' times run none:
  // see CountFrames).
  int Run(const RunOptions& options);
  // The same frame by frame, for a run paced from outside (the live panel):
  // BeginRun prepares as Run does and EndRun closes; each RunFrame runs the
  // next frame, applying `inputs` after that frame's timed events, where a
  // <when> at the frame's time would apply them. The options' stop time,
  // pacing and shouldStop are the caller's to keep.
  void BeginRun(const RunOptions& options);
  void RunFrame(const std::vector<Action>& inputs = {});
  void EndRun();
  // Off, the definition's timed events are passed over, not played.
  void SetPlayTimedEvents(bool play) { playTimedEvents_ = play; }
  // A directive given while the run goes ("<keyp> 67"), read by the reader
  // the definition uses: one directive that sets state, as it could stand
  // under a <when>. Its action, or the reader's fault in the words `standin
  // check` uses for the same line; a warning the definition would get for
  // it (a click outside its gauge) comes with the action. What it refuses
  // is the caller's to answer: it is no fault of the definition.
  struct InputReading {
    Action action;        // empty when refused
    std::string fault;    // why it was refused
    std::string warning;  // taken all the same
  };
  InputReading ReadInput(const std::string& text);
  // Destroys every object (last created first) and calls DLLKill on every
  // plug-in.
  void Shutdown();
  // Puts a new build of a loaded plug-in in its place between frames: its
  // objects are destroyed (last created first), it is killed and unloaded,
  // the new build (the library at `path`, a copy of the rebuilt file) is
  // loaded and started, and its objects are created again from their blocks
  // of the definition, in their places in the frame's order. False with
  // *why, the old build running on, when the new one does not load.
  bool ReloadPlugin(const std::string& moduleName, const std::string& path,
                    std::string* why);
  // Steps of the host's own in every frame of Run: after the frame's timed
  // events and before the first time slice, and after the last time slice.
  void BeforeTimeSlices(std::function<void()> step);
  void AfterTimeSlices(std::function<void()> step);
  // Called at the end of every frame, after the frame's values are logged.
  void AtFrameEnd(std::function<void()> hook);

  StandInHost& Host() { return host_; }
  double StepSeconds() const { return stepSeconds_; }
  double StopSeconds() const { return stopSeconds_; }
  double Now() const { return now_; }
  int Frame() const { return frame_; }
  bool Running() const { return running_; }
  // Whether the running frames draw every gauge (RunOptions).
  bool DrawsGaugesEveryFrame() const { return drawGaugesEveryFrame_; }
  std::ostream& Log() { return log_; }
  // Something that happened at the current time: a line of the run log and
  // an event for every listener. What the definition sets up before its
  // first <when> is kept and told at time 0 as the run begins; after the
  // run an event is ignored.
  void Record(RunEvent event);
  // A line of the run log without values of its own.
  void LogLine(const std::string& who, const std::string& what);
  // The definition's expectations (<expt>) in the order read, each checked
  // once its frame has ended; a run that stops first leaves it unchecked.
  std::vector<Expectation>& Expectations() { return expectations_; }
  const std::vector<Expectation>& Expectations() const { return expectations_; }
  // What the timeline shows of the events; every listener gets them all.
  void SetTimeline(TimelineOptions options) {
    timeline_.SetOptions(std::move(options));
  }
  // Called with every event recorded during Run (the trace writer).
  void OnEvent(std::function<void(const RunEvent&)> listener);

  // The pilot's input that came to nothing, for the run's summary: only
  // the host sees it, and the timeline shows only what happened.
  enum class IdleInput {
    kKey,           // a key no plug-in reacted to in its frame
    kClickOutside,  // a click outside the gauge's picture
    kClickIgnored,  // a click after which no radio or datum had changed
  };
  struct IdleInputNote {
    IdleInput kind;
    std::string text;  // "key 71 (G) at 3.00 s"
  };
  void NoteIdleInput(IdleInput kind, const std::string& what);
  const std::vector<IdleInputNote>& IdleInputNotes() const {
    return idleInput_;
  }
  // "3.00 s": the current time as the timeline writes it.
  std::string NowText() const;

 private:
  struct TimedEvent {
    double at;
    Tag tag;
    int line;
    Action action;
  };

  // An object as its block of the definition made it, to make it again.
  struct ObjectBlock {
    Tag family;
    Tag type;
    SourcePlace place;
    std::vector<StreamItem> tags;  // up to and with its <endo>
  };

  // definition_reader.cpp
  std::set<size_t> RefusedPluginNames(const TextStream& stream);
  // " (is its <plug> above?)", naming the plug-ins that did not load.
  std::string MissingPluginsHint() const;
  void ReadObjectBlock(TextStream& stream);
  // The directive's items after its tag on `line`.
  Reading ReadDirective(Tag tag, int line, TextStream& stream);
  // aircraft_run.cpp
  void LogPublishedValues(size_t firstSet);
  void RecordCalls();
  void FinishLine();

  StandInHost& host_;
  std::ostream& log_;
  std::map<Tag, Directive> directives_;
  std::vector<std::function<void()>> frameEndHooks_;
  std::vector<std::function<void(const RunEvent&)>> listeners_;
  Timeline timeline_{log_};
  std::vector<TimedEvent> events_;
  std::vector<HostObject*> objects_;
  // Each object's plug-in, found once for the frames' time slices; emptied
  // wherever objects_ changes, and found again.
  struct ObjectSlice {
    HostObject* object;
    LoadedPlugin* plugin;
  };
  std::vector<ObjectSlice> slices_;
  void FindSlices();
  std::vector<ObjectBlock> blocks_;  // objects_[i] was made by blocks_[i]
  std::vector<std::function<void()>> beforeTimeSlices_;
  std::vector<std::function<void()>> afterTimeSlices_;
  std::map<std::pair<Tag, Tag>, Datum> lastLogged_;
  // The same by the bus's place of the datum (DatumPlace::index).
  std::vector<Datum*> lastLoggedAt_;
  // A frame's "setd"s put in order, when a handler's own came first.
  std::vector<DataBus::DatumSet> setsInOrder_;
  bool drawGaugesEveryFrame_ = false;
  RunOptions options_;  // of the run going
  size_t nextEvent_ = 0;
  bool playTimedEvents_ = true;
  double stepSeconds_ = 0.05;
  double stopSeconds_ = 10.0;
  double now_ = 0.0;
  int frame_ = 0;
  int timeDecimals_ = 2;
  bool running_ = false;
  bool begun_ = false;           // BeginRun was called
  std::vector<RunEvent> setUp_;  // recorded while loading
  bool strict_ = false;
  std::string sourceName_;  // the definition, for messages
  std::string definitionText_;
  std::vector<int> definitionKeys_;
  // While an input is read, what the readers refuse or warn about goes
  // here, not to the host.
  InputReading* input_ = nullptr;
  bool failed_ = false;  // a fault of the definition was reported
  std::string firstError_;
  struct NamedPlugin {
    std::string name;
    int line;
  };
  std::vector<NamedPlugin> missingPlugins_;  // <plug>s that did not load
  std::set<std::pair<Tag, Tag>> refusedBlocks_;
  std::map<std::string, int> pluginLines_;  // by ModuleKey
  std::vector<IdleInputNote> idleInput_;
  std::vector<Expectation> expectations_;
};

}  // namespace standin
