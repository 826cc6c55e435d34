// The command line: subcommands and their options, parsed by CLI11.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "commands/commands.h"
#include "definition/trace_file.h"
#include "serve/speed_range.h"
#include "standin/suggestion.h"
#include "support/output_file.h"
#include "support/utc_instant.h"

namespace standin::cli {

namespace {

// KX9_VERSION and KX9_RELEASE_DATE have to expand to string literals, since they are joined with
// the text around them at compile time.
constexpr const char* kVersion =
    "standin " KX9_VERSION " (" KX9_RELEASE_DATE ")";

// A number of seconds: finite and above 0.
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
      // end shows how far strtod got: at the start for "" or "abc", before the rest for "5s", and
      // both are refused. strtod also reads "nan" and "inf" and turns "1e999" into infinity, which
      // isfinite stops. An empty result tells CLI11 the text is fine.
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0' || !std::isfinite(value) ||
          !(value > 0)) {
        return "takes a finite number of seconds above 0, not \"" + text + "\"";
      }
      return "";
    },
    "SECONDS");

// A speed of the live session's pacing.
const CLI::Validator kSpeed(
    [](std::string& text) -> std::string {
      // Only the form is judged here; the range belongs to serve::SpeedFault, whose reason is
      // passed on with the text the user typed.
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0') {
        return "takes a number, not \"" + text + "\"";
      }
      const std::string fault = serve::SpeedFault(value);
      return fault.empty() ? "" : fault + ", not " + text;
    },
    "SPEED");

// The text is checked here but kept as text; Main parses it again into run.clockStart once the
// command line has been accepted.
const CLI::Validator kInstant(
    [](std::string& text) -> std::string {
      return ParseInstant(text) ? ""
                                : "takes a UTC time such as "
                                  "2001-09-09T01:46:40Z or seconds since 1970, "
                                  "not \"" +
                                      text + "\"";
    },
    "TIME");

// The empty filter matters: get_subcommands({}) gives every registered command in order of
// registration, while the call without an argument gives those that were parsed, and nothing has
// been parsed yet.
std::vector<std::string> CommandNames(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
  }
  return names;
}

// The long option names with their dashes, as the user types them and WordsFault compares them;
// CLI11 keeps them bare. Short names such as -o are left out because WordsFault does not judge
// them.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names = {"--help"};
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
  }
  return names;
}

// What is wrong with the words before CLI11 reads them, in terms a person
// can act on: an unknown command or option with the one probably meant, or
// an option put before its command. "" when CLI11 may read them.
std::string WordsFault(CLI::App& app, const std::vector<std::string>& words) {
  if (words.empty()) return "";
  const std::vector<std::string> commands = CommandNames(app);
  const auto isCommand = [&](const std::string& word) {
    return std::find(commands.begin(), commands.end(), word) != commands.end();
  };
  // Each name gets a ", " in front; the message below drops the first one with substr(2), which
  // needs at least one registered command.
  std::string list;
  for (const std::string& command : commands) list += ", " + command;
  const std::string& first = words.front();
  if (first.rfind('-', 0) == 0) {
    if (first == "--help" || first == "-h" || first == "--version") return "";
    // For "--stop 5 run a.txt" the first word that is a command is run, and the answer is "--stop
    // belongs after the command: standin run ... --stop". With no command among the words, CLI11
    // reports the error.
    const auto command = std::find_if(words.begin(), words.end(), isCommand);
    if (command == words.end()) return "";
    return first.substr(0, first.find('=')) +
           " belongs after the command: standin " + *command + " ... " + first;
  }
  if (!isCommand(first)) {
    return "unknown command \"" + first + "\"" + Suggestion(first, commands) +
           "\nThe commands: " + list.substr(2) + " (standin --help).";
  }
  CLI::App* command = app.get_subcommand(first);
  const std::vector<std::string> options = OptionNames(*command);
  // Only words with two dashes are judged: values, positional words and short options are left to
  // CLI11. Everything after a bare "--" is positional, so the search stops there. "--port=80" is
  // looked up as "--port".
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (word.rfind("--", 0) != 0) continue;
    const std::string name = word.substr(0, word.find('='));
    if (std::find(options.begin(), options.end(), name) == options.end()) {
      return "unknown option \"" + name + "\" for " + first +
             Suggestion(name, options) + "\nIts options: standin " + first +
             " --help.";
    }
  }
  return "";
}

// The existing file's first bytes.
std::string HeadOf(const std::string& path) {
  // read() stops early at the end of a shorter file, so the buffer is cut to what gcount()
  // reports. A file that cannot be opened gives "", which matches no picture, and
  // ExistingFileFault then refuses to have it replaced.
  std::ifstream file(path, std::ios::binary);
  std::string head(1024, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  return head;
}

}  // namespace

// Compares each pair once, so outputs may hold any number of entries, and reports the first clash
// in list order. Main also passes an input this way, to keep plot from writing over the trace it
// reads.
std::string SameOutputFault(
    const std::vector<std::pair<std::string, std::string>>& outputs) {
  auto isFile = [](const std::string& path) {
    return !path.empty() && path != "-";
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    // With three entries the pairs are 0-1, 0-2 and 1-2. Unset paths are skipped, so two options
    // that were not given do not count as the same file.
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      const auto& [firstOption, first] = outputs[i];
      const auto& [secondOption, second] = outputs[j];
      if (!isFile(first) || !isFile(second)) continue;
      if (SamePlace(first, second)) {
        return firstOption + " and " + secondOption + " name the same file " +
               (first == second ? first : first + " (" + second + ")") +
               "; give each output a file of its own";
      }
    }
  }
  return "";
}

// Judges by content, not by the file name. A path that holds nothing, or something other than a
// regular file such as a folder, gives "" here and is left to whoever opens it.
std::string ExistingFileFault(const std::string& path, OutputKind kind) {
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) return "";
  if (kind == OutputKind::kTrace) {
    return LooksLikeTrace(path) ? ""
                                : "is a file that is not a trace; a trace "
                                  "replaces only an earlier trace";
  }
  const std::string head = HeadOf(path);
  // rfind(x, 0) == 0 asks whether head starts with x. The PNG test is the format's eight-byte
  // signature, so any PNG passes, whoever drew it. XML alone is not enough for an SVG: gnuplot's
  // own description has to stand in the first 1024 bytes, which keeps a drawing from another
  // program.
  const bool picture =
      head.rfind("\x89PNG\r\n\x1A\n", 0) == 0 ||
      (head.rfind("<?xml", 0) == 0 &&
       head.find("<desc>Produced by GNUPLOT") != std::string::npos);
  return picture ? ""
                 : "is a file that is not a plot; a plot replaces only an "
                   "earlier plot (a PNG picture, or an SVG drawn by gnuplot)";
}

// Builds the parser first, then refuses step by step: unknown words, CLI11's parse errors, outputs
// that clash, files that must not be replaced. Only then does the command itself start. validate,
// test and diff branch off before these steps because they parse their own options.
int Main(const std::vector<std::string>& arguments, std::ostream& out,
         std::ostream& err) {
  CLI::App app(
      "Runs aircraft definitions with their plug-ins as the simulator would, "
      "and draws what they publish.",
      "standin");
  // "/path" is a path on either system, never an option (the default on
  // Windows), for the subcommands too.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion);
  // Exactly one command, which lets the end of Main take plot for granted once the others have
  // been ruled out. A subcommand inherits the path style set above at the moment it is added, so
  // that call has to stay ahead of every add_subcommand.
  app.require_subcommand(1);

  // CLI11 keeps references to these variables and fills them during parse, so they must live until
  // then; what the user leaves out keeps the default of the struct.
  RunSettings run;
  std::string clockStart;
  CLI::App* runCommand = app.add_subcommand(
      "run",
      "Loads the plug-ins the aircraft definition names, creates its objects "
      "and runs frames, printing each value a plug-in publishes when it "
      "changes. The run works in the aircraft's folder, as the simulator "
      "works in its own; paths given here are taken from where you stand.");
  runCommand->add_option("aircraft", run.aircraft, "The aircraft definition")
      ->required()
      ->type_name("FILE");
  runCommand
      ->add_option("--modules", run.modules,
                   "Folder of the plug-ins (default: modules/ beside "
                   "this program)")
      ->type_name("FOLDER");
  runCommand->footer(
      "Exit status: 0 for a clean run; 1 when it could not start or the host "
      "noted an error (or, with --strict, a warning); 2 when the command "
      "line is wrong; 130 or 143 when SIGINT or SIGTERM stopped it.\n"
      "Example: standin run aircraft/kx9/aircraft.txt --stop 5 --plot "
      "run.png --only keyanim\n");
  runCommand->add_flag("--real-time", run.realTime,
                       "Pace frames by the wall clock and give the plug-ins "
                       "the real calendar clock");
  // step and stop are optionals: left unset, they say that the user gave no value, which no number
  // could say as plainly.
  runCommand
      ->add_option("--step", run.step,
                   "Frame length (default: the definition's, else 0.05)")
      ->check(kSeconds);
  runCommand
      ->add_option("--stop", run.stop,
                   "Run length (default: the definition's, else 10)")
      ->check(kSeconds);
  // excludes() refuses --clock-start together with --real-time, which gives the plug-ins the real
  // clock. get_option throws for an unknown name, so --real-time has to be registered before this.
  runCommand
      ->add_option("--clock-start", clockStart,
                   "The instant the plug-ins' calendar clock shows at time 0 "
                   "(default 2001-09-09T01:46:40Z)")
      ->check(kInstant)
      ->excludes(runCommand->get_option("--real-time"));
  runCommand
      ->add_option("--trace", run.trace,
                   "Write every event to FILE: JSON Lines, or CSV when "
                   "FILE ends in .csv (a new file or an earlier trace)")
      ->type_name("FILE");
  runCommand->add_flag("--log-calls", run.logCalls,
                       "Add every service call with its arguments to the "
                       "timeline and the trace");
  runCommand
      ->add_option("--plot", run.plot,
                   "Draw what the plug-ins did into FILE (.png or .svg; a "
                   "new file or an earlier plot)")
      ->type_name("FILE");
  runCommand
      ->add_option("--render-gauges", run.renderGauges,
                   "Draw every gauge at the end into FOLDER/TYPE.png, and "
                   "its click areas into FOLDER/TYPE-areas.png")
      ->type_name("FOLDER");
  runCommand->add_flag("--draw-gauges-every-frame", run.drawGaugesEveryFrame,
                       "Draw every gauge every frame, as the simulator draws "
                       "its panel (otherwise a gauge draws only for a click "
                       "and for --render-gauges)");
  runCommand->add_flag("--strict", run.strict,
                       "Fail the run when the host noted any warning");
  runCommand
      ->add_option(
          "--only", run.only,
          "Show on the timeline only this plug-in or kind of event (datum, "
          "key, "
          "click, keyframe, sound, object, radio, engine, throttle, position); "
          "repeatable. --only keyframe shows every keyframe, not just where "
          "each movement starts and ends")
      ->type_name("NAME");
  runCommand->add_flag("--quiet", run.quiet,
                       "No timeline: only errors, warnings and the summary");

  ServeSettings serve;
  CLI::App* serveCommand = app.add_subcommand(
      "serve",
      "Loads the aircraft as run does and runs it paced by the wall clock "
      "behind a live panel: a page served on this machine that shows the "
      "gauges as the plug-ins draw them, the data bus, the scene and the "
      "timeline, and takes clicks, keys and the pilot's controls. Prints "
      "\"panel at URL\" once it listens; Ctrl-C or SIGTERM ends it.");
  serveCommand
      ->add_option("aircraft", serve.aircraft, "The aircraft definition")
      ->required();
  serveCommand->add_option("--modules", serve.modules,
                           "Folder of the plug-ins (default: modules/ beside "
                           "this program)");
  serveCommand
      ->add_option("--port", serve.port,
                   "Port to listen on (default 0: any free port, printed)")
      ->check(CLI::Range(0, 65535));
  serveCommand->add_option("--bind", serve.bind,
                           "Address to listen on (default 127.0.0.1; any "
                           "other is warned about)");
  serveCommand
      ->add_option("--speed", serve.speed,
                   "Times the wall clock, from 0.001 to 1000 (default 1; 0 "
                   "as fast as it goes)")
      ->check(kSpeed);
  serveCommand->add_flag("--paused", serve.paused,
                         "Start paused: the page's Step and Go on run it");
  serveCommand->add_flag("--no-events", serve.noEvents,
                         "Do not play the definition's <when> events");
  serveCommand->add_option("--trace", serve.trace,
                           "Write every event to FILE: JSON Lines, or CSV "
                           "when FILE ends in .csv (a new file or an earlier "
                           "trace; not the --record file)");
  // A limit of 0 is refused, so it cannot be used to mean no limit; without the option
  // TraceWriter::kDefaultLimit stands.
  serveCommand
      ->add_option("--trace-limit", serve.traceLimit,
                   "The most bytes the trace may hold (default 1 GiB); past "
                   "it the trace stops growing, complete, with a warning")
      ->check(CLI::PositiveNumber);
  serveCommand->add_option("--record", serve.record,
                           "Write the aircraft's definition with the inputs "
                           "given on the page, and the session's end as its "
                           "stop time, to FILE at the end");
  serveCommand->add_flag("--open", serve.open,
                         "Open the page in the default browser");
  serveCommand
      ->add_option(
          "--token-file", serve.tokenFile,
          "Keep the page's token in FILE, readable by its owner alone: written "
          "when missing, read when present, so that a session started again "
          "keeps its URL (never another kind of file)")
      ->type_name("FILE");

  std::string checked, checkModules;
  bool checkStrict = false;
  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "Loads and verifies the aircraft without running it or writing a file, "
      "and prints each problem as FILE:LINE: error|warning: MESSAGE. Exit "
      "status 1 when it found an error (with --strict, also a warning).");
  checkCommand->add_option("aircraft", checked, "The aircraft definition")
      ->required()
      ->type_name("FILE");
  checkCommand->footer(
      "Exit status: 0 when the aircraft is sound; 1 when the check found an "
      "error (with --strict, also a warning); 2 when the command line is "
      "wrong.\nExample: standin check aircraft/kx9/aircraft.txt --strict\n");
  checkCommand
      ->add_option("--modules", checkModules,
                   "Folder of the plug-ins (default: modules/ beside "
                   "this program)")
      ->type_name("FOLDER");
  checkCommand->add_flag("--strict", checkStrict,
                         "Fail when the check found a warning");

  std::string trace, image;
  CLI::App* plotCommand = app.add_subcommand(
      "plot",
      "Draws the values a trace holds over time, one panel per datum, with "
      "the definition's events marked.");
  plotCommand->add_option("trace", trace, "A trace written by run --trace")
      ->required()
      ->type_name("FILE");
  plotCommand
      ->add_option("-o,--output", image,
                   "The picture: .png or .svg (a new file or an "
                   "earlier plot, never the trace)")
      ->required()
      ->type_name("FILE");
  plotCommand->footer(
      "Exit status: 0 when the picture was written; 1 when the trace cannot "
      "be read or the picture cannot be drawn; 2 when the command line is "
      "wrong.\nExample: standin plot run.jsonl -o run.svg\n");

  // validate parses its own options (standin validate --help); it is listed
  // here for the program's help.
  app.add_subcommand("validate",
                     "Runs this host's conformance checks on any plug-in "
                     "(standin validate --help)")
      ->allow_extras();
  // Has to come before WordsFault, which knows none of validate's options and would call them
  // unknown. The word itself is dropped, so ValidatePlugins sees just what follows it. The entry
  // added above serves the help and the list of commands.
  if (!arguments.empty() && arguments.front() == "validate") {
    return ValidatePlugins({arguments.begin() + 1, arguments.end()}, out, err);
  }
  // test and diff parse their own options too.
  app.add_subcommand("test",
                     "Runs flights and compares each with its snapshot and "
                     "expectations (standin test --help)")
      ->allow_extras();
  app.add_subcommand("diff", "Compares two traces (standin diff --help)")
      ->allow_extras();
  if (!arguments.empty() && arguments.front() == "test") {
    return TestFlights({arguments.begin() + 1, arguments.end()}, out, err);
  }
  if (!arguments.empty() && arguments.front() == "diff") {
    return DiffTraces({arguments.begin() + 1, arguments.end()}, out, err);
  }

  const std::string fault = WordsFault(app, arguments);
  if (!fault.empty()) {
    err << "standin: " << fault << "\n";
    return 2;
  }
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too, with exit code 0, and exit() prints them
    // on out. Real errors are worded here and all become 2 in place of CLI11's own codes.
    if (e.get_exit_code() == 0) return app.exit(e, out, err);  // help, version
    err << "standin: " << e.what() << "\n"
        << "Run standin --help for the commands and their options.\n";
    return 2;
  }
  // Without the option the text is empty and run.clockStart stays unset. Otherwise kInstant has
  // already accepted the same text.
  if (!clockStart.empty()) run.clockStart = ParseInstant(clockStart);
  // No output replaces another, nor a file of another kind: refused before
  // anything is read or run.
  using Outputs = std::vector<std::pair<std::string, std::string>>;
  // Each command lists the files it must keep apart. For plot the trace it reads is one of them,
  // so "plot a.svg -o a.svg" is refused; check writes no file and has an empty list.
  const Outputs outputs =
      runCommand->parsed()
          ? Outputs{{"--trace", run.trace}, {"--plot", run.plot}}
      : serveCommand->parsed() ? Outputs{{"--trace", serve.trace},
                                         {"--record", serve.record},
                                         {"--token-file", serve.tokenFile}}
      : plotCommand->parsed()
          ? Outputs{{"the trace read", trace}, {"--output", image}}
          : Outputs{};
  const std::string sameFile = SameOutputFault(outputs);
  if (!sameFile.empty()) {
    err << "standin: " << sameFile << "\n";
    return 2;
  }
  const std::string traceOut = runCommand->parsed()     ? run.trace
                               : serveCommand->parsed() ? serve.trace
                                                        : "";
  const std::string plotOut = runCommand->parsed()    ? run.plot
                              : plotCommand->parsed() ? image
                                                      : "";
  // In the aircraft's folder the run's own rule is stricter (no existing
  // file but an earlier trace) and says why in the aircraft's terms.
  const std::string aircraft = runCommand->parsed()     ? run.aircraft
                               : serveCommand->parsed() ? serve.aircraft
                                                        : "";
  // Tells whether path lies in the aircraft's folder or anywhere below it. weakly_canonical
  // resolves links and ".." and accepts a path whose last parts do not exist yet, as those of a
  // new output may not.
  const auto inAircraftFolder = [&aircraft](const std::string& path) {
    namespace fs = std::filesystem;
    // plot names no aircraft, so an existing picture is judged by ExistingFileFault wherever it
    // lies.
    if (aircraft.empty()) return false;
    std::error_code failure;
    const fs::path folder = fs::weakly_canonical(
        fs::absolute(fs::path(aircraft), failure).parent_path(), failure);
    const fs::path file =
        fs::weakly_canonical(fs::absolute(path, failure), failure);
    if (failure) return false;
    // The folder contains the file when the file's components begin with all of the folder's.
    // Comparing components rather than characters keeps /a/kx90/t.csv out of /a/kx9: kx90 differs
    // from kx9, so end stops short of folder.end().
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return end == folder.end();
  };
  for (const auto& [path, kind, what] :
       {std::tuple{traceOut, OutputKind::kTrace, "trace"},
        std::tuple{plotOut, OutputKind::kPlot, "plot"}}) {
    const std::string kindFault = path.empty() || inAircraftFolder(path)
                                      ? ""
                                      : ExistingFileFault(path, kind);
    if (!kindFault.empty()) {
      err << "standin: cannot write the " << what << " " << path << ": it "
          << kindFault << "\n";
      return 1;
    }
  }
  if (runCommand->parsed()) return RunAircraft(run, out, err);
  if (serveCommand->parsed()) return ServeAircraft(serve, out, err);
  if (checkCommand->parsed()) {
    return CheckAircraftCommand(checked, checkModules, checkStrict, out);
  }
  // require_subcommand(1) guarantees a command; run, serve and check have returned, and validate,
  // test and diff never get this far, so it is plot.
  return PlotTrace(trace, image, out, err);
}

}  // namespace standin::cli
