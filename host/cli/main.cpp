// standin: runs an aircraft definition with its plug-ins and prints what
// they publish.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "standin/aircraft.h"
#include "standin/aircraft_check.h"
#include "standin/dynamic_library.h"
#include "standin/host.h"
#include "standin/panel.h"

namespace {

// Written by hand and not derived from the parsing, so a new option has to be added here as well
// as in the loops of Check or main.
constexpr const char* kUsage =
    "usage: standin --version\n"
    "       standin check AIRCRAFT [--modules DIR] [--strict]\n"
    "       standin run AIRCRAFT [--modules DIR] [--real-time] "
    "[--step SECONDS] [--stop SECONDS]\n"
    "                            [--render-gauges DIR]\n"
    "\n"
    "Loads the plug-ins the aircraft definition names, creates its objects\n"
    "and runs frames, printing each value a plug-in publishes when it\n"
    "changes. Plug-ins are looked up in DIR (default: the modules folder\n"
    "beside this program). --real-time paces frames by the wall clock.\n"
    "\n"
    "The run works in the aircraft's folder, as the simulator works in its\n"
    "own: files the plug-ins write with relative names (world-object\n"
    "definitions under data/) land there, and a missing data/ folder is\n"
    "created.\n"
    "\n"
    "--render-gauges draws every gauge once more at the end of the run and\n"
    "writes it to DIR/TYPE.png (for example DIR/gcom.png), creating DIR.\n"
    "\n"
    "check loads and verifies the aircraft without running it or writing a\n"
    "file, and prints each problem as FILE:LINE: error|warning: MESSAGE. It\n"
    "exits with 1 when it found an error (with --strict, also a warning).\n";

// Takes the text only when all of it is a number above 0: "0.05" passes, while "5s", "0" and empty
// text fail. Writing !(value > 0) also refuses NaN, which value <= 0 would let through. *seconds
// is untouched on failure.
bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0)) return false;
  *seconds = value;
  return true;
}

// Makes the aircraft's folder the working directory, with a data/ folder
// for the world-object definitions the plug-ins write. The paths the run
// still needs are made absolute first.
bool WorkInAircraftFolder(std::string* aircraftPath, std::string* modules,
                          std::string* error) {
  namespace fs = std::filesystem;
  // One error code serves all the steps, and a call that succeeds clears it. Each step therefore
  // runs only if those before it went well; otherwise a later success would hide an earlier
  // failure.
  std::error_code failure;
  const fs::path aircraft = fs::absolute(*aircraftPath, failure);
  // Has to precede the change of folder: a relative "build/modules" would afterwards be looked up
  // below the aircraft's folder.
  const fs::path moduleFolder =
      failure ? fs::path() : fs::absolute(*modules, failure);
  if (!failure) fs::current_path(aircraft.parent_path(), failure);
  // A data folder that is already there is not an error.
  if (!failure) fs::create_directory("data", failure);
  if (failure) {
    *error = "cannot work in the folder of " + *aircraftPath + ": " +
             failure.message();
    return false;
  }
  *aircraftPath = aircraft.string();
  *modules = moduleFolder.string();
  return true;
}

// An empty problem prints the usage alone, as for --help. The return value lets callers end with
// "return Usage(...)".
int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "standin: " << problem << "\n\n";
  std::cerr << kUsage;
  return 2;
}

// standin check AIRCRAFT [--modules DIR] [--strict]
int Check(int argc, char** argv) {
  std::string modules = standin::ExecutableFolder() + "/modules";
  bool strict = false;
  // argv[2] is the aircraft, which main has made sure exists, so options begin at 3.
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    // A value option counts only with a word after it, and ++i steps over that word. "--modules"
    // at the very end falls through to the last branch and is reported as incomplete.
    if (option == "--modules" && i + 1 < argc) {
      modules = argv[++i];
    } else if (option == "--strict") {
      strict = true;
    } else {
      return Usage("unknown or incomplete option " + option);
    }
  }
  const standin::CheckReport report = standin::CheckAircraft(argv[2], modules);
  for (const standin::CheckFinding& finding : report.findings) {
    std::cout << standin::FindingText(finding) << "\n";
  }
  using Severity = standin::CheckFinding::Severity;
  std::cout << argv[2] << ": " << report.Count(Severity::kError)
            << " error(s), " << report.Count(Severity::kWarning)
            << " warning(s)\n";
  return report.ExitStatus(strict);
}

}  // namespace

// Deals with --version and check first; the rest is a run. That reads its options, moves into the
// aircraft's folder, loads, runs the frames, draws the gauges if asked, shuts down, and finally
// counts what is still held to decide the exit status.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "standin " KX9_VERSION " (" KX9_RELEASE_DATE ")\n";
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
    return Check(argc, argv);
  }
  // The count is tested first, so argv[1] is compared only when it exists; the inner test for
  // --help guards itself in the same way.
  if (argc < 3 || std::strcmp(argv[1], "run") != 0) {
    return Usage(argc >= 2 && std::strcmp(argv[1], "--help") == 0
                     ? ""
                     : "expected: run AIRCRAFT");
  }
  std::string aircraftPath = argv[2];
  std::string modules = standin::ExecutableFolder() + "/modules";
  bool realTime = false;
  std::string gaugeFolder;
  // 0 stands for "not given". ParseSeconds accepts nothing but values above 0, so no user input
  // can be mistaken for it.
  double step = 0, stop = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--modules" && hasValue) {
      modules = argv[++i];
    } else if (option == "--render-gauges" && hasValue) {
      gaugeFolder = argv[++i];
    } else if (option == "--real-time") {
      realTime = true;
    } else if (option == "--step" && hasValue) {
      if (!ParseSeconds(argv[++i], &step)) {
        return Usage("--step takes a number of seconds above 0");
      }
    } else if (option == "--stop" && hasValue) {
      if (!ParseSeconds(argv[++i], &stop)) {
        return Usage("--stop takes a number of seconds above 0");
      }
    } else {
      return Usage("unknown or incomplete option " + option);
    }
  }

  // Keeps the path as it was typed for the message below, because the next call makes aircraftPath
  // absolute.
  const std::string shownPath = aircraftPath;
  std::string error;
  // Comes before the host is built, so that the host receives the absolute modules path and not
  // one that the change of folder would redirect.
  if (!WorkInAircraftFolder(&aircraftPath, &modules, &error)) {
    std::cerr << "standin: " << error << "\n";
    return 1;
  }

  standin::StandInHost host(modules);
  // Set before Load, so that reports made during loading reach stderr too.
  host.SetReportSink([](const std::string& text) {
    std::cerr << "standin: " << text << "\n";
  });
  standin::AircraftRun run(host, std::cout);
  if (!run.Load(aircraftPath, &error)) {
    std::cerr << "standin: " << error << "\n";
    run.Shutdown();
    return 1;
  }
  standin::RunOptions options;
  // Read after Load, which takes in the definition. Each value is chosen on its own: "--step 0.1"
  // alone keeps the definition's run length.
  options.stepSeconds = step > 0 ? step : run.StepSeconds();
  options.stopSeconds = stop > 0 ? stop : run.StopSeconds();
  options.realTime = realTime;
  std::cout << "Running " << shownPath << " (\"" << host.UserAircraftName()
            << "\") for " << options.stopSeconds << " s in steps of "
            << options.stepSeconds << " s"
            << (realTime ? ", paced by the wall clock" : "") << "\n";
  const int frames = run.Run(options);
  bool rendered = true;
  if (!gaugeFolder.empty()) {
    std::vector<std::string> written;
    // Draws while the aircraft is still loaded, before Shutdown. Files written before a failure
    // are listed all the same, and the failure shows in the exit status.
    rendered = standin::RenderGauges(host, gaugeFolder, &written, &error);
    for (const std::string& path : written) {
      std::cout << "wrote " << path << "\n";
    }
    if (!rendered) std::cerr << "standin: " << error << "\n";
  }
  run.Shutdown();

  // Counted after Shutdown, so that what is released there does not appear as left over.
  const size_t bitmaps = host.Panel().Bitmaps().size();
  std::cout << frames << " frames run; " << host.Memory().LiveBlocks()
            << " host memory block(s) still held; ";
  if (bitmaps > 0) std::cout << bitmaps << " bitmap(s) never freed; ";
  std::cout << host.Errors().size() << " error(s)\n";
  // 0 needs all four: gauges drawn (true when none were asked for), no errors, no memory blocks
  // and no bitmaps left. A single bitmap still held makes an otherwise good run end with 1.
  return rendered && host.Errors().empty() && host.Memory().LiveBlocks() == 0 &&
                 bitmaps == 0
             ? 0
             : 1;
}
