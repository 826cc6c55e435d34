// What `standin run` and `standin serve` set up before an aircraft's first
// frame: the working folder, the hold on data/, the stop signals and the
// check that no output destroys an input.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "support/folder_lock.h"

namespace standin::cli {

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

// The run's hold on data/, the folder the plug-ins write into: taken before
// the plug-ins load when data/ is there, else created once the definition
// has loaded. The folder must be the aircraft's own, not a link elsewhere.
bool HoldDataFolder(FolderLock* lock, bool create, std::string* error);

// Makes the aircraft's folder the working directory (a WorkingFolder of the
// caller's brings the old one back) and takes the hold on its data/ when
// data/ is there. False with *error.
bool EnterAircraftFolder(const std::string& aircraft, FolderLock* lock,
                         std::string* error);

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

 private:
  void (*previousInterrupt_)(int);
  void (*previousTerminate_)(int);
};

// The outputs asked for (trace, plot, gauge pictures), checked before
// anything is read or run: false with *error when one would destroy an
// input of the run.
bool CheckOutputs(const RunSettings& settings, std::string* error);
// Why `standin serve` must not write its recording at `path`, or "": the
// same rules as for a plot.
std::string RecordingFault(const std::string& path,
                           const RunSettings& settings);

}  // namespace standin::cli
