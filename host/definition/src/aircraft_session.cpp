/*
 * Takes one aircraft definition from its path checks to the closing summary. Open refuses bad
 * paths, makes the aircraft's folder the working folder and locks data/ if it exists; Load builds
 * a fresh host and run and reads the definition. WriteHeading, Shutdown and WriteSummary use what
 * Load built, so they must come after it. Run events pass through Keep to the trace and the
 * listeners, while messages pass through Say or Note to a stream and the line listener. The name
 * "data" is relative, so it means the aircraft's own folder only once Open has changed the working
 * folder.
 */
#include "definition/aircraft_session.h"

#include <csignal>
#include <iterator>
#include <sstream>
#include <utility>

#include "definition/report_event.h"
#include "support/dynamic_library.h"
#include "support/number_text.h"
#include "support/output_file.h"
#include "support/terminal_text.h"
#include "support/utc_instant.h"

namespace standin {

namespace {

namespace fs = std::filesystem;

// A signal handler may portably write little more than a volatile sig_atomic_t. Zero means no
// signal yet; a later signal overwrites an earlier one.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStopSignal(int signal) { stopSignal = signal; }

// Whether `inner` is `outer` or lies inside it, judged by where links lead.
bool Within(const fs::path& inner, const fs::path& outer) {
  std::error_code failure;
  // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so an
  // output not yet created can still be judged.
  const fs::path a = fs::weakly_canonical(inner, failure);
  if (failure) return false;
  const fs::path b = fs::weakly_canonical(outer, failure);
  if (failure) return false;
  auto i = a.begin();
  for (auto j = b.begin(); j != b.end(); ++j, ++i) {
    // An outer path of /a/b/ ends in an empty element. Without this break, /a/b/c would compare
    // "c" with that empty element and count as outside.
    if (j->empty() && std::next(j) == b.end()) break;  // a trailing '/'
    // Whole elements are compared, not characters, so /a/bc is not inside /a/b. An inner path that
    // runs out first is not inside either.
    if (i == a.end() || *i != *j) return false;
  }
  return true;
}

// Why the run must not write a file at `path`, or "". Outputs never
// destroy the run's inputs: not the definition, nothing inside data/ (the
// run's own) or the modules folder, and no file the aircraft's folder
// already holds, which the plug-ins may read (a part list, a bitmap, a
// sound). New files beside the aircraft are fine, and so is an earlier
// trace when the output is a trace.
std::string InputFault(const std::string& path, const SessionSettings& settings,
                       bool trace) {
  const fs::path aircraftFolder = fs::path(settings.aircraft).parent_path();
  std::error_code failure;
  // This compares the files themselves, so another spelling of the path or a hard link to the
  // definition is caught too. If the output does not exist, the answer is false and the folder
  // tests below decide.
  if (fs::equivalent(path, settings.aircraft, failure)) {
    return "is the aircraft definition the run reads";
  }
  if (Within(path, aircraftFolder / "data")) {
    return "lies inside the aircraft's data/ folder, which the run owns";
  }
  if (Within(path, settings.modules)) {
    return "lies inside the modules folder the plug-ins come from";
  }
  // An earlier trace is let through only when the output is itself a trace; any other output over
  // an existing file here is refused.
  if (fs::exists(path, failure) && Within(path, aircraftFolder) &&
      !(trace && LooksLikeTrace(path))) {
    return "is a file of the aircraft's folder, which the run may read; "
           "outputs there must be new files (or an earlier trace)";
  }
  return "";
}

// The same for a folder the run writes files into.
std::string FolderFault(const fs::path& folder,
                        const SessionSettings& settings) {
  const fs::path aircraftFolder = fs::path(settings.aircraft).parent_path();
  std::error_code failure;
  // A folder that does not exist yet passes this test and is judged by its location alone.
  if (fs::exists(folder, failure) && !fs::is_directory(folder, failure)) {
    return "is not a folder";
  }
  if (Within(folder, aircraftFolder / "data")) {
    return "lies inside the aircraft's data/ folder, which the run owns";
  }
  if (Within(folder, settings.modules)) {
    return "lies inside the modules folder the plug-ins come from";
  }
  if (Within(folder, aircraftFolder) && fs::exists(folder, failure) &&
      !fs::is_empty(folder, failure)) {
    return "is a folder of the aircraft's that holds files, which the run "
           "may read; gauge pictures go to a new or empty folder there";
  }
  return "";
}

// The run's hold on data/, the folder the plug-ins write into: taken before
// the plug-ins load when data/ is there, else created once the definition
// has loaded. The folder must be the aircraft's own, not a link elsewhere.
bool HoldDataFolder(FolderLock* lock, bool create, std::string* error) {
  std::error_code failure;
  // symlink_status looks at the link itself. Following it would report the target's type, and a
  // link to a folder elsewhere would pass as a folder.
  const fs::file_status status = fs::symlink_status("data", failure);
  if (fs::is_symlink(status)) {
    *error =
        "data/ in the aircraft's folder is a link; the run writes only "
        "inside the aircraft's folder";
    return false;
  }
  if (!fs::exists(status)) {
    // With create false, a missing folder is a success with no lock taken. Open calls it this way,
    // and Load calls again with create true once the definition has loaded.
    if (!create) return true;
    if (!fs::create_directory("data", failure)) {
      *error =
          "cannot create data/ in the aircraft's folder: " + failure.message();
      return false;
    }
  } else if (!fs::is_directory(status)) {
    *error = "data in the aircraft's folder is not a folder";
    return false;
  }
  // If data/ was there at Open, Load comes here a second time with the same lock, so Acquire has
  // to accept a folder this lock already holds.
  return lock->Acquire("data", error);
}

// The pilot's input that came to nothing, counted by kind with the first
// few named, before the summary line.
void WriteIdleInput(std::ostream& out,
                    const std::vector<AircraftRun::IdleInputNote>& notes) {
  constexpr size_t kNamed = 5;
  const std::pair<AircraftRun::IdleInput, const char*> kinds[] = {
      {AircraftRun::IdleInput::kKey,
       "key press(es) no plug-in reacted to (none that takes keys changed "
       "anything the run shows in the key's frame)"},
      {AircraftRun::IdleInput::kClickOutside,
       "click(s) outside the gauge's picture"},
      {AircraftRun::IdleInput::kClickIgnored,
       "click(s) the gauge did nothing with (no radio or datum changed)"},
  };
  // One pass over the notes for each kind, so the lines come out in the order of the table above,
  // and a kind without notes prints nothing.
  for (const auto& [kind, heading] : kinds) {
    size_t count = 0;
    std::string named;
    for (const AircraftRun::IdleInputNote& note : notes) {
      if (note.kind != kind) continue;
      // Counting goes on after the naming stops: seven ignored clicks give five names and then ";
      // and 2 more".
      if (++count <= kNamed) {
        named += (named.empty() ? "" : "; ") + TerminalText(note.text);
      }
    }
    if (count == 0) continue;
    out << count << " " << heading << ": " << named;
    if (count > kNamed) out << "; and " << count - kNamed << " more";
    out << "\n";
  }
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  // A relative path is taken from the current working folder, so this must run before Open changes
  // it. Dots are removed by text alone; links are not followed.
  return fs::absolute(path).lexically_normal().string();
}

StopSignals::StopSignals() {
  // Cleared before the handlers go in, so a signal arriving just after them is not lost and one
  // from an earlier use does not stop this run.
  stopSignal = 0;
  previousInterrupt_ = std::signal(SIGINT, NoteStopSignal);
  previousTerminate_ = std::signal(SIGTERM, NoteStopSignal);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, previousInterrupt_);
  std::signal(SIGTERM, previousTerminate_);
}

bool StopSignals::Caught() { return stopSignal != 0; }
int StopSignals::Signal() { return stopSignal; }
const char* StopSignals::SignalName() {
  // Any value but SIGINT, zero included, reads as SIGTERM, so ask for the name only when Caught is
  // true.
  return stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
}

// The three streams are held by reference and must outlive the session. shownPath_ is taken from
// the member because the parameter has been moved from; it keeps the path as the caller gave it,
// before Open makes settings_.aircraft absolute.
AircraftSession::AircraftSession(SessionSettings settings,
                                 std::ostream& timeline, std::ostream& out,
                                 std::ostream& err)
    : settings_(std::move(settings)),
      timeline_(timeline),
      out_(out),
      err_(err),
      shownPath_(settings_.aircraft) {}

AircraftSession::~AircraftSession() {
  // The plug-ins go before the folder they ran in is let go.
  run_.reset();
  // The run was built on a reference to this host, so it has to be gone first.
  host_.reset();
}

void AircraftSession::Say(const std::string& text, const char* kind) {
  err_ << "standin: " << TerminalText(text) << "\n";
  err_.flush();
  // The listener gets the text as it came, not the form TerminalText makes for the stream.
  if (onLine_) onLine_(text, kind);
}

void AircraftSession::Note(const std::string& text) {
  out_ << TerminalText(text) << "\n";
  out_.flush();
  if (onLine_) onLine_(text, "note");
}

void AircraftSession::OnLine(
    std::function<void(const std::string&, const char*)> listener) {
  onLine_ = std::move(listener);
}

void AircraftSession::OnEvent(std::function<void(const RunEvent&)> listener) {
  listeners_.push_back(std::move(listener));
}

void AircraftSession::Keep(const RunEvent& event) {
  trace_.Write(event);
  // The flag is set before Say, so the warning is given once for each Load however many events
  // follow.
  if (!traceFullSaid_ && trace_.Full()) {
    traceFullSaid_ = true;
    Say("warning: the trace " + settings_.trace + " reached its ceiling of " +
            std::to_string(trace_.Limit()) +
            " bytes: it stops here, complete, and the session goes on",
        "warning");
  }
  // Listeners are called in the order they were added, and go on getting events after the trace is
  // full.
  for (const auto& listener : listeners_) listener(event);
}

void AircraftSession::LoadFromCopies(StandInHost::ModuleCopier copier) {
  copier_ = std::move(copier);
}

MemoryOrigin AircraftSession::CallRunning() const {
  return host_ ? host_->CurrentOrigin() : MemoryOrigin{};
}

bool AircraftSession::AbandonTrace() {
  std::string error;
  if (trace_.Close(&error)) return true;
  Say(error);
  return false;
}

// Returns the first fault found, or "" when there is none. The modules path must already be filled
// in, because the checks compare outputs with it.
std::string OutputsFault(const SessionSettings& settings) {
  if (!settings.trace.empty()) {
    std::string fault = OutputPathFault(settings.trace);
    if (fault.empty()) fault = InputFault(settings.trace, settings, true);
    if (!fault.empty()) {
      return "cannot write the trace " + settings.trace + ": it " + fault;
    }
  }
  for (const SessionOutput& output : settings.outputs) {
    // A fault already noted for an output is returned in its own words, before its path is looked
    // at.
    if (!output.writerFault.empty()) {
      return output.writerFault;
    }
    std::string fault;
    if (output.kind == SessionOutput::Kind::kFolder) {
      fault = FolderFault(output.path, settings);
    } else {
      fault = OutputPathFault(output.path);
      if (fault.empty()) fault = InputFault(output.path, settings, false);
    }
    if (!fault.empty()) {
      return output.refusal + ": it " + fault;
    }
  }
  return "";
}

bool AircraftSession::Open() {
  const std::string pathFault = AircraftPathFault(settings_.aircraft);
  if (!pathFault.empty()) {
    Say("error: " + settings_.aircraft + ": " + pathFault);
    return false;
  }
  if (settings_.modules.empty()) {
    settings_.modules = ExecutableFolder() + "/modules";
  }
  for (std::string* path :
       {&settings_.aircraft, &settings_.modules, &settings_.trace}) {
    // Made absolute while the caller's working folder still holds. An empty trace path means no
    // trace and has to stay empty.
    if (!path->empty()) *path = AbsolutePath(*path);
  }
  // Runs before the folder changes: the other outputs were not made absolute above, so a relative
  // one would then be checked against the wrong place.
  std::string error = OutputsFault(settings_);
  if (!error.empty()) {
    Say(error);
    return false;
  }
  workingFolder_.emplace();
  std::error_code failure;
  fs::current_path(fs::path(settings_.aircraft).parent_path(), failure);
  if (failure) {
    Say("cannot work in the folder of " + settings_.aircraft + ": " +
        failure.message());
    return false;
  }
  if (!HoldDataFolder(&lock_, false, &error)) {
    Say(error);
    return false;
  }
  return true;
}

bool AircraftSession::Load() {
  // A repeated Load starts over, dropping the old run before the host it refers to. Listeners and
  // the copier belong to the session and stay.
  run_.reset();
  host_.reset();
  host_ = std::make_unique<StandInHost>(settings_.modules);
  StandInHost& host = *host_;
  // Recording every call costs more than the calls; only --log-calls shows
  // them.
  host.SetRecordingCalls(settings_.logCalls);
  // Nor does a session read the record of messages; what it logs of them
  // comes from the bus's list of "setd"s.
  host.Bus().SetRecordingMessages(false);
  host.LoadFromCopies(copier_);
  if (settings_.realTime) {
    host.Clock().UseRealClock();
  } else {
    host.Clock().FollowSimulatedTime(
        settings_.clockStart.value_or(CalendarClock::kDefaultStart));
  }
  run_ = std::make_unique<AircraftRun>(host, timeline_);
  AircraftRun& run = *run_;
  run.SetStrict(settings_.strict);
  run.SetPlayTimedEvents(settings_.playEvents);
  std::string error;
  trace_.SetLimit(settings_.traceLimit);
  traceFullSaid_ = false;
  // No definition has been read at this point, so a trace that cannot be opened needs no GiveUp.
  if (!settings_.trace.empty() && !trace_.Open(settings_.trace, &error)) {
    Say(error);
    return false;
  }
  run.OnEvent([this](const RunEvent& event) { Keep(event); });
  // Diagnostics name their place in a file or the plug-in that caused
  // them and, in the run, the simulated time; the trace records them too.
  host.SetReportSink([this](const Report& report, uint64_t repeats) {
    const char* severity = SeverityWord(report.severity);
    // A total for a repeated report is only said: the return skips Keep, so the total does not
    // enter the trace.
    if (repeats > 1) {
      Say(std::string(severity) + ", " + std::to_string(repeats) +
              " times in all: " + PlacedText(report),
          severity);
      return;
    }
    std::string where = report.where.Text();
    // A place in a file comes first. Without one, a report by plug-in "fuel" at 2.5 s is headed
    // "fuel at 2.5 s", and one with no plug-in "at 2.5 s".
    if (where.empty()) {
      where = report.plugin;
      if (report.time) {
        where += (where.empty() ? "at " : " at ") +
                 TimeText(*report.time, TimeDecimals(run_->StepSeconds())) +
                 " s";
      }
    }
    Say(std::string(severity) + ": " + (where.empty() ? "" : where + ": ") +
            report.text,
        severity);
    Keep(ReportEvent(report, *run_));
  });
  // The load's faults have each been said as they came.
  if (!run.Load(settings_.aircraft, &error)) {
    GiveUp("");
    return false;
  }
  if (!HoldDataFolder(&lock_, true, &error)) {
    GiveUp(error);
    return false;
  }
  return true;
}

void AircraftSession::GiveUp(const std::string& why) {
  if (!why.empty()) Say(why);
  // The run ends before the trace closes, so events it raises on the way out can still be written.
  // The close error is dropped because the load has already failed.
  if (run_) run_->Shutdown();
  std::string ignored;
  trace_.Close(&ignored);
}

std::string AircraftSession::ClockText() const {
  return settings_.realTime
             ? std::string("real")
             : "simulated from " + InstantText(host_->Clock().Start());
}

void AircraftSession::WriteHeading(double stepSeconds,
                                   std::optional<double> stopSeconds) {
  // What was run heads the trace, so that a picture of it alone can say so.
  RunEvent heading{"(host)",
                   RunEventKind::kRun,
                   {{"aircraft", host_->UserAircraftName()},
                    {"definition", fs::path(shownPath_).filename().string()}},
                   ""};
  // Without a stop time the field is left out altogether. The heading goes through Keep, so
  // listeners get it as well as the trace.
  if (stopSeconds) heading.fields.push_back({"stop", *stopSeconds});
  heading.fields.push_back({"step", stepSeconds});
  heading.fields.push_back({"clock", ClockText()});
  Keep(heading);
}

// False means only that the trace could not be closed; errors during the run are judged by
// WriteSummary.
bool AircraftSession::Shutdown() {
  run_->Shutdown();
  std::string error;
  if (!trace_.Close(&error)) {
    Say(error);
    return false;
  }
  return true;
}

bool AircraftSession::WriteSummary(int framesRun, double stepSeconds,
                                   const std::string& stoppedBy) {
  StandInHost& host = *host_;
  const size_t bitmaps = host.Panel().Bitmaps().size();
  const uint64_t warnings = host.WarningCount();
  std::ostringstream summary;
  if (!stoppedBy.empty()) {
    summary << "stopped at " << TimeText(run_->Now(), TimeDecimals(stepSeconds))
            << " s by " << stoppedBy << "; ";
  }
  WriteIdleInput(summary, run_->IdleInputNotes());
  summary << framesRun << " frames run; " << host.Memory().LiveBlocks()
          << " host memory block(s) still held; ";
  if (bitmaps > 0) summary << bitmaps << " bitmap(s) never freed; ";
  summary << host.ErrorCount() << " error(s), " << warnings << " warning(s)"
          << (settings_.strict && warnings > 0 ? " (--strict: the run fails)"
                                               : "")
          << "\n";
  out_ << summary.str();
  out_.flush();
  if (onLine_) {
    // The summary can hold several lines, as idle input adds one for each kind, and the listener
    // is given them one at a time.
    std::istringstream lines(summary.str());
    for (std::string line; std::getline(lines, line);) onLine_(line, "note");
  }
  for (const LiveBlock& block : host.Memory().LiveBlockList()) {
    Say("still held: " + DescribeBlock(block));
  }
  // Leaks fail the run even with no error reported. Two warnings and nothing else return true
  // normally, but false under strict.
  return host.ErrorCount() == 0 && host.Memory().LiveBlocks() == 0 &&
         bitmaps == 0 && !(settings_.strict && warnings > 0);
}

}  // namespace standin
