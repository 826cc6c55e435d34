// One run of an aircraft as `standin run` and `standin serve` both make it:
// the checks of the aircraft's path and of the outputs asked for, the run in
// the aircraft's folder holding its data/, the host and its AircraftRun, the
// definition read once, the trace with its heading, what the host reports
// (escaped on the terminal, as it is to a listener such as the live page)
// and the summary. The front ends keep what is theirs alone: run its
// timeline options, gauge pictures and plot; serve its pacing, threads and
// page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "definition/aircraft_run.h"
#include "definition/trace_file.h"
#include "standin/host.h"
#include "support/folder_lock.h"

namespace standin {

// Why the path cannot be read as an aircraft definition ("no such file",
// "is a folder, not an aircraft definition; did you mean …?"), or "".
std::string AircraftPathFault(const std::string& path);

// A path given by the user, taken from where the user stands.
std::string AbsolutePath(const std::string& path);

// An output a front end writes besides the trace, checked before anything
// is read or run: no output may destroy an input of the run.
struct SessionOutput {
  enum class Kind {
    kFile,    // a new file, or one outside the aircraft's folder
    kFolder,  // a folder for files: new, or empty inside the aircraft's
  };
  Kind kind = Kind::kFile;
  std::string path;  // absolute
  // The start of the message that refuses it: "cannot write the plot P".
  std::string refusal;
  // What the output's own writer refuses about the path (a plot's file
  // type), said as it is; "" for nothing.
  std::string writerFault;
};

struct SessionSettings {
  std::string aircraft;  // as the user gave it
  std::string modules;   // "": the modules folder beside the program
  std::string trace;     // "" for none
  std::vector<SessionOutput> outputs;
  bool realTime = false;
  std::optional<long long> clockStart;  // seconds since 1970, UTC
  bool logCalls = false;
  bool strict = false;
  bool playEvents = true;  // the definition's <when> events
  // The trace's ceiling: past it the trace stops growing, complete, with a
  // warning.
  std::uint64_t traceLimit = TraceWriter::kDefaultLimit;
};

// Why an output asked for (the trace first, then each output) must not be
// written, or "": the check Open makes, for those who write beside a run.
// The settings' paths are absolute.
std::string OutputsFault(const SessionSettings& settings);

// The run works in the aircraft's folder, as the simulator works in its own;
// the caller's working directory comes back when the run is over.
class WorkingFolder {
 public:
  WorkingFolder() : previous_(std::filesystem::current_path()) {}
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// SIGINT and SIGTERM during a run end it after the frame in progress; the
// trace, the plot and the summary are still made. The handler only notes
// the signal.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool Caught();
  static int Signal();
  static const char* SignalName();  // "SIGINT" or "SIGTERM"

 private:
  void (*previousInterrupt_)(int);
  void (*previousTerminate_)(int);
};

class AircraftSession {
 public:
  // The timeline goes to `timeline`, the header lines, the files written
  // and the summary to `out`, the rest said to `err`, each as "standin: "
  // and the text escaped for a terminal.
  AircraftSession(SessionSettings settings, std::ostream& timeline,
                  std::ostream& out, std::ostream& err);
  ~AircraftSession();
  AircraftSession(const AircraftSession&) = delete;
  AircraftSession& operator=(const AircraftSession&) = delete;

  // Checks the aircraft's path and the outputs and makes the aircraft's
  // folder the working directory, holding its data/ when it is there.
  // False when any of that fails; the fault has been said.
  bool Open();
  // Makes the host and the run (a new one each time), opens the trace and
  // loads the definition, holding data/ once it has loaded. False when any
  // fails: the faults have been said and what did load is shut down.
  bool Load();
  // Says why the session ends early, when it says something, and shuts
  // down what loaded.
  void GiveUp(const std::string& why);
  // The trace's first record: what is run. A session without a stop time
  // (the live panel's) writes none.
  void WriteHeading(double stepSeconds, std::optional<double> stopSeconds);
  // After the frames: the objects destroyed, the plug-ins killed and the
  // trace closed. False when the trace could not be written (said).
  bool Shutdown();
  // The summary to out: the idle input, the frames, what is still held and
  // the counts, after "stopped at … by SIGINT; " when stoppedBy names a
  // signal. True when the run was clean (no error, nothing held and, when
  // strict, no warning).
  bool WriteSummary(int framesRun, double stepSeconds,
                    const std::string& stoppedBy);

  // A line said on err ("standin: " and the text escaped) and handed to the
  // listener with its kind ("error", "warning", "note").
  void Say(const std::string& text, const char* kind = "error");
  // A line of out (escaped), handed to the listener as a note.
  void Note(const std::string& text);
  // Each plug-in is loaded from a copy the function makes of its file
  // (StandInHost::LoadFromCopies), from the next Load on.
  void LoadFromCopies(StandInHost::ModuleCopier copier);
  // For a session whose thread does not come back from a plug-in: the
  // plug-in and call it is in ("" outside any), and the trace closed as it
  // stands. Both are safe from another thread; nothing else of the host is.
  MemoryOrigin CallRunning() const;
  bool AbandonTrace();

  // Whoever shows what the session says besides the terminal; its texts
  // are as they came, not escaped.
  void OnLine(
      std::function<void(const std::string& text, const char* kind)> listener);
  // Every record the trace gets, the run's events and the reports alike.
  void OnEvent(std::function<void(const RunEvent&)> listener);

  const SessionSettings& Settings() const { return settings_; }
  // The aircraft's path as the user gave it.
  const std::string& ShownPath() const { return shownPath_; }
  // "simulated from 2001-09-09T01:46:40Z" or "real".
  std::string ClockText() const;
  StandInHost& Host() { return *host_; }
  AircraftRun& Run() { return *run_; }

 private:
  void Keep(const RunEvent& event);

  SessionSettings settings_;
  std::ostream& timeline_;
  std::ostream& out_;
  std::ostream& err_;
  std::string shownPath_;
  std::optional<WorkingFolder> workingFolder_;
  FolderLock lock_;
  std::unique_ptr<StandInHost> host_;
  std::unique_ptr<AircraftRun> run_;
  TraceWriter trace_;
  bool traceFullSaid_ = false;
  StandInHost::ModuleCopier copier_;
  std::function<void(const std::string&, const char*)> onLine_;
  std::vector<std::function<void(const RunEvent&)>> listeners_;
};

}  // namespace standin
