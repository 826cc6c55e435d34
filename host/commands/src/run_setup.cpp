/*
 * Prepares the process for a run: refuses outputs that would overwrite inputs, moves into the
 * aircraft's folder, locks data/ and turns stop signals into a flag. The path checks build on
 * Within, which compares resolved paths, and yield a phrase that the callers put after "it ".
 * HoldDataFolder names data/ relative to the working directory, so EnterAircraftFolder has to
 * change that first. The signal flag is one variable for the whole process, shared by all
 * StopSignals objects.
 */
#include "run_setup.h"

#include <iterator>

#include "definition/trace_file.h"
#include "plot/event_plot.h"
#include "support/output_file.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// Zero means no signal yet. This type is one a signal handler may write to while other code reads
// it.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStopSignal(int signal) { stopSignal = signal; }

// Whether `inner` is `outer` or lies inside it, judged by where links lead.
bool Within(const fs::path& inner, const fs::path& outer) {
  std::error_code failure;
  // Unlike canonical, this accepts a path whose last parts do not exist yet, as with an output
  // still to be written.
  const fs::path a = fs::weakly_canonical(inner, failure);
  if (failure) return false;
  const fs::path b = fs::weakly_canonical(outer, failure);
  if (failure) return false;
  auto i = a.begin();
  // Compared part by part, not as text: /a/data/x lies inside /a/data, but /a/database does not,
  // though the strings share a beginning.
  for (auto j = b.begin(); j != b.end(); ++j, ++i) {
    if (j->empty() && std::next(j) == b.end()) break;  // a trailing '/'
    if (i == a.end() || *i != *j) return false;
  }
  return true;
}

// Why the run must not write an output at `path`, or "". Outputs never
// destroy the run's inputs: not the definition, nothing inside data/ (the
// run's own) or the modules folder, and no file the aircraft's folder
// already holds, which the plug-ins may read (a part list, a bitmap, a
// sound). New files beside the aircraft are fine, and so is an earlier
// trace when the output is a trace.
std::string InputFault(const std::string& path, const RunSettings& settings,
                       bool trace) {
  const fs::path aircraftFolder = fs::path(settings.aircraft).parent_path();
  std::error_code failure;
  // Asks whether both names lead to the same file, so another spelling or a link to the definition
  // is caught too.
  if (fs::equivalent(path, settings.aircraft, failure)) {
    return "is the aircraft definition the run reads";
  }
  if (Within(path, aircraftFolder / "data")) {
    return "lies inside the aircraft's data/ folder, which the run owns";
  }
  if (Within(path, settings.modules)) {
    return "lies inside the modules folder the plug-ins come from";
  }
  if (fs::exists(path, failure) && Within(path, aircraftFolder) &&
      !(trace && LooksLikeTrace(path))) {
    return "is a file of the aircraft's folder, which the run may read; "
           "outputs there must be new files (or an earlier trace)";
  }
  return "";
}

}  // namespace

bool HoldDataFolder(FolderLock* lock, bool create, std::string* error) {
  std::error_code failure;
  // Looks at data itself without following a link, which is what lets the next test see one.
  const fs::file_status status = fs::symlink_status("data", failure);
  if (fs::is_symlink(status)) {
    *error =
        "data/ in the aircraft's folder is a link; the run writes only "
        "inside the aircraft's folder";
    return false;
  }
  if (!fs::exists(status)) {
    // Success without a lock: the caller has to call again with create set before relying on the
    // hold.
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
  return lock->Acquire("data", error);
}

bool EnterAircraftFolder(const std::string& aircraft, FolderLock* lock,
                         std::string* error) {
  std::error_code failure;
  // The path needs a folder part, since a bare file name has an empty parent; RunAircraft passes
  // an absolute one.
  fs::current_path(fs::path(aircraft).parent_path(), failure);
  if (failure) {
    *error =
        "cannot work in the folder of " + aircraft + ": " + failure.message();
    return false;
  }
  return HoldDataFolder(lock, false, error);
}

StopSignals::StopSignals() {
  // Cleared before the handlers go in, so a signal noted during an earlier run does not stop this
  // one.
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

// Checks trace, plot and gauge folder in turn and reports the first fault. Relative paths would be
// judged from the current working directory, so RunAircraft calls this before entering the
// aircraft's folder.
bool CheckOutputs(const RunSettings& settings, std::string* error) {
  if (!settings.trace.empty()) {
    std::string fault = OutputPathFault(settings.trace);
    if (fault.empty()) fault = InputFault(settings.trace, settings, true);
    if (!fault.empty()) {
      *error = "cannot write the trace " + settings.trace + ": it " + fault;
      return false;
    }
  }
  if (!settings.plot.empty()) {
    *error = plot::PlotOutputFault(settings.plot);
    if (!error->empty()) return false;
    const std::string fault = InputFault(settings.plot, settings, false);
    if (!fault.empty()) {
      *error = "cannot write the plot " + settings.plot + ": it " + fault;
      return false;
    }
  }
  // A folder that does not exist yet passes, as does an empty one beside the aircraft; one that
  // holds files is refused only within the aircraft's folder.
  if (!settings.renderGauges.empty()) {
    const fs::path folder = settings.renderGauges;
    const fs::path aircraftFolder = fs::path(settings.aircraft).parent_path();
    std::error_code failure;
    std::string fault;
    if (fs::exists(folder, failure) && !fs::is_directory(folder, failure)) {
      fault = "is not a folder";
    } else if (Within(folder, aircraftFolder / "data")) {
      fault = "lies inside the aircraft's data/ folder, which the run owns";
    } else if (Within(folder, settings.modules)) {
      fault = "lies inside the modules folder the plug-ins come from";
    } else if (Within(folder, aircraftFolder) && fs::exists(folder, failure) &&
               !fs::is_empty(folder, failure)) {
      fault =
          "is a folder of the aircraft's that holds files, which the run may "
          "read; gauge pictures go to a new or empty folder there";
    }
    if (!fault.empty()) {
      *error =
          "cannot draw the gauges into " + folder.string() + ": it " + fault;
      return false;
    }
  }
  return true;
}

std::string RecordingFault(const std::string& path,
                           const RunSettings& settings) {
  std::string fault = OutputPathFault(path);
  // Passing false gives up the exception for earlier traces: an existing file in the aircraft's
  // folder is refused whatever it holds.
  if (fault.empty()) fault = InputFault(path, settings, false);
  return fault.empty() ? ""
                       : "cannot write the recording " + path + ": it " + fault;
}

}  // namespace standin::cli
