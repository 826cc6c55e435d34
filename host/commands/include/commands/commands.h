// The standin program's commands, callable with streams of the caller's
// choosing so that the tests run them as the program does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "definition/trace_file.h"

namespace standin {
struct Expectation;
struct RunEvent;
}  // namespace standin

namespace standin::cli {

// The whole command line without the program name; returns the exit status:
// 0 success, 1 the run or plot failed, 2 the command line is wrong.
int Main(const std::vector<std::string>& arguments, std::ostream& out,
         std::ostream& err);

struct RunSettings {
  std::string aircraft;
  std::string modules;  // default: the modules folder beside the program
  bool realTime = false;
  std::optional<double> step, stop;
  std::optional<long long> clockStart;  // seconds since 1970, UTC
  std::string renderGauges;
  bool drawGaugesEveryFrame = false;
  std::string trace;
  std::string plot;
  bool logCalls = false;
  bool strict = false;
  // The timeline: only these plug-ins or kinds of event; or no lines.
  std::vector<std::string> only;
  bool quiet = false;
  // Each record of the trace as it is made, and the definition's
  // expectations once the run has ended: what `standin test` judges.
  std::function<void(const RunEvent&)> onRecord;
  std::function<void(const std::vector<Expectation>&)> onExpectations;
};

// Runs an aircraft definition; the timeline goes to out, diagnostics to err.
int RunAircraft(RunSettings settings, std::ostream& out, std::ostream& err);

struct ServeSettings {
  std::string aircraft;
  std::string modules;  // default: the modules folder beside the program
  int port = 0;         // 0: any free port
  std::string bind = "127.0.0.1";
  double speed = 1.0;  // 0: as fast as it goes
  bool paused = false;
  bool noEvents = false;
  std::string trace;
  std::string record;     // the definition with the session's inputs
  bool open = false;      // open the page in the default browser
  std::string tokenFile;  // "": a new token for each session
  std::uint64_t traceLimit = TraceWriter::kDefaultLimit;  // bytes
};

// Runs an aircraft paced by the wall clock behind a live panel on a local
// web page until SIGINT or SIGTERM; the page's URL and the timeline go to
// out, diagnostics to err.
int ServeAircraft(ServeSettings settings, std::ostream& out, std::ostream& err);

// Loads and verifies an aircraft definition without running it; each
// finding and the counts go to out.
int CheckAircraftCommand(const std::string& aircraft, std::string modules,
                         bool strict, std::ostream& out);

// standin validate with the arguments after the word "validate": the
// conformance checks of plug-ins (or, with a child's command line, the
// child that runs them). The report goes to out, diagnostics to err; 0 when
// every check passed or did not apply, 1 when a check failed, 2 when the
// validation could not run.
int ValidatePlugins(const std::vector<std::string>& arguments,
                    std::ostream& out, std::ostream& err);

// standin test with the arguments after the word "test": runs flights and
// compares each with its snapshot and its expectations; 0 when all passed,
// 1 when any failed or was new, 2 when one could not run.
int TestFlights(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err);
// standin diff with the arguments after the word "diff": two traces
// compared in words; 0 when they agree, 1 when they differ, 2 when one
// cannot be read.
int DiffTraces(const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err);

// Draws the values a trace holds over time into a PNG or SVG file.
int PlotTrace(const std::string& trace, const std::string& output,
              std::ostream& out, std::ostream& err);

// Two outputs that name one file (through a link or another spelling) would
// replace each other: "--trace and --plot name the same file run.svg", or ""
// when each output has a file of its own. Each pair is (option, path); an
// empty path or "-" (standard output) is no file.
std::string SameOutputFault(
    const std::vector<std::pair<std::string, std::string>>& outputs);

// What a file a command writes may replace: nothing, or an earlier output
// of its kind.
enum class OutputKind { kTrace, kPlot };
// Why an output of `kind` must not be written over the existing file at
// `path` ("is a file that is not a trace ..."), or "" when it may: the
// path holds no file, or holds an earlier trace, or an earlier plot (a PNG
// picture, or an SVG drawn by gnuplot).
std::string ExistingFileFault(const std::string& path, OutputKind kind);

}  // namespace standin::cli
