// standin test: flights run as `standin run` runs them and judged against
// their snapshots and expectations; standin diff: any two traces compared
// in the same words.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/commands.h"
#include "definition/aircraft_run.h"
#include "definition/aircraft_session.h"
#include "definition/trace_file.h"
#include "flight/flight_files.h"
#include "flight/trace_comparison.h"
#include "support/dynamic_library.h"
#include "support/number_text.h"
#include "support/output_file.h"
#include "support/terminal_text.h"
#include "validate/reports.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// These double as process exit statuses. The second also covers a wrong command line, a report
// that cannot be written and a trace that cannot be read, so a script can tell differing flights
// from a test that was not carried out.
constexpr int kFlightsDiffer = 1;
constexpr int kFlightsCouldNotRun = 2;
// A failure shows its first differences; the rest are counted.
constexpr size_t kDifferencesShown = 10;

// kNew means that no snapshot was found. kNotRun covers both a flight that never recorded its
// start and a snapshot that exists but cannot be read; neither is offered to Accept.
enum class Verdict { kPass, kFail, kNew, kNotRun };

// The words are also keys of the JSON report: WriteFlightsJson counts under them and then looks
// the same spellings up in its own list, so a word changed here must be changed there too or its
// count reads 0.
const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kNew:
      return "new";
    case Verdict::kNotRun:
      return "could not run";
  }
  return "";
}

// TestFlight fills everything but the acceptance, which Accept adds afterwards. The writers of the
// terminal text and of the reports only read it.
struct FlightOutcome {
  std::string definition;  // as given or found
  std::string snapshot;
  Verdict verdict = Verdict::kPass;
  size_t records = 0;
  // The full number found, while the list below stops at kDifferencesShown; the gap between the
  // two becomes the "and N more" line.
  size_t differenceCount = 0;
  std::vector<std::string> differences;  // the first few, in words
  std::vector<std::string> unmet;        // expectations, in words
  size_t expectations = 0;
  std::vector<std::string> runDiagnostics;  // when it could not run
  std::vector<RunEvent> trace;
  // Accepting sets this and leaves the verdict as it was, so a flight can be both kNew and
  // accepted; Passed looks at both.
  bool accepted = false;
  std::string acceptance;  // what --accept did or why it did not
  double seconds = 0;
};

// Splits captured diagnostics for quoting under a flight. The program's own prefix is dropped
// because the test report has its own layout: "standin: no engine", an empty line and "see log"
// give "no engine" and "see log".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so the prefix
    // is kept elsewhere in the text. The 9 is the length of "standin: " with its space.
    if (line.rfind("standin: ", 0) == 0) line.erase(0, 9);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Words one expectation that was not satisfied, led by definition and line number so that the
// place can be found, as in "a.txt:12: ".
std::string ExpectationWords(const std::string& definition,
                             const Expectation& expectation,
                             double stepSeconds) {
  const std::string place =
      definition + ":" + std::to_string(expectation.where.line) + ": ";
  // An expectation whose time never came has no actual value to quote, so it gets its own sentence
  // instead of the comparison below.
  if (!expectation.checked) {
    return place + "<expt> " + expectation.what + " = " + expectation.expected +
           " was never checked: the run ended before its time";
  }
  return place + "<expt> at " +
         TimeText(expectation.at, TimeDecimals(stepSeconds)) + " s " +
         expectation.what + " = " + expectation.actual + ", expected " +
         expectation.expected;
}

// Runs the flight as `standin run` would, in its own folder, and judges its
// trace and expectations.
FlightOutcome TestFlight(const std::string& definition,
                         const std::string& modules) {
  FlightOutcome outcome;
  outcome.definition = definition;
  outcome.snapshot = SnapshotPath(definition);
  const auto started = std::chrono::steady_clock::now();
  std::vector<Expectation> expectations;
  // Set by the kRun record, which is the sign that the flight got as far as starting. Without it
  // there is nothing to judge.
  bool ran = false;
  RunSettings settings;
  settings.aircraft = definition;
  settings.modules = modules;
  settings.quiet = true;
  // Stands until the kRun record brings the run's own step. It only sets how many decimals are
  // shown for the times in expectation messages and does not influence the run.
  double stepSeconds = 0.05;
  // Keeps each record in the order it arrives, since the trace is later compared record by record
  // and may be written out as the snapshot.
  settings.onRecord = [&](const RunEvent& record) {
    if (record.kind == RunEventKind::kRun) {
      ran = true;
      for (const RunEvent::Field& field : record.fields) {
        // get_if gives null when the field holds another type, so a "step" that is not a double
        // leaves the default in place.
        if (auto step = std::get_if<double>(&field.value);
            step && std::string(field.name) == "step") {
          stepSeconds = *step;
        }
      }
    }
    outcome.trace.push_back(record);
  };
  // Copied, because the list is judged only after RunAircraft has returned.
  settings.onExpectations = [&](const std::vector<Expectation>& all) {
    expectations = all;
  };
  // The run writes into these strings so that its text does not mix with the test's report. The
  // diagnostics are quoted only when the flight did not start.
  std::ostringstream timeline, diagnostics;
  RunAircraft(settings, timeline, diagnostics);
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  outcome.records = outcome.trace.size();
  // Returns before the snapshot is looked for, so a flight that did not start is never called new,
  // and --accept cannot store its trace.
  if (!ran) {
    outcome.verdict = Verdict::kNotRun;
    outcome.runDiagnostics = LinesOf(diagnostics.str());
    return outcome;
  }

  outcome.expectations = expectations.size();
  for (const Expectation& expectation : expectations) {
    // Not checked counts as not met, so a flight that ends before an expectation's time cannot
    // pass by stopping early.
    if (!expectation.checked || !expectation.met) {
      outcome.unmet.push_back(
          ExpectationWords(definition, expectation, stepSeconds));
    }
  }
  // Passing an error_code keeps a file system error from being thrown out of the test.
  std::error_code failure;
  if (!fs::exists(outcome.snapshot, failure)) {
    // The unmet expectations are already collected here, so a new flight still reports them and
    // Accept can refuse it because of them.
    outcome.verdict = Verdict::kNew;
    return outcome;
  }
  std::vector<RunEvent> expected;
  std::string error;
  // An unreadable snapshot gives kNotRun rather than kFail, which keeps --accept from replacing a
  // file that could not be understood.
  if (!ReadTrace(outcome.snapshot, &expected, &error)) {
    outcome.verdict = Verdict::kNotRun;
    outcome.runDiagnostics = {error};
    return outcome;
  }
  const TraceComparison comparison = CompareTraces(expected, outcome.trace);
  outcome.differenceCount = comparison.differences.size();
  // With 23 differences, differenceCount is 23, ten texts are kept, and the output ends with "and
  // 13 more".
  for (size_t i = 0; i < comparison.differences.size() && i < kDifferencesShown;
       ++i) {
    outcome.differences.push_back(comparison.differences[i].text);
  }
  // Both judges must be satisfied: a trace equal to its snapshot still fails when an expectation
  // is unmet, and met expectations do not excuse a differing trace.
  outcome.verdict = comparison.Agree() && outcome.unmet.empty()
                        ? Verdict::kPass
                        : Verdict::kFail;
  return outcome;
}

// Writes the flight's trace as its snapshot, beside it and renamed in,
// never over an input of the flight. A flight whose own expectations fail
// is no behaviour to keep.
void Accept(FlightOutcome& outcome, const std::string& modules) {
  if (!outcome.unmet.empty()) {
    outcome.acceptance =
        "not accepted: its expectations are not met (they are the flight's "
        "own words: change the aircraft or the <expt>)";
    return;
  }
  // Describes a session that would write its trace to the snapshot's path, so that OutputsFault
  // applies the same rules to the snapshot as to such a trace.
  SessionSettings settings;
  settings.aircraft = fs::absolute(outcome.definition).string();
  settings.modules = modules;
  settings.trace = fs::absolute(outcome.snapshot).string();
  std::string error = OutputsFault(settings);
  TraceWriter writer;
  // The writer is opened only when OutputsFault found nothing, so a refused path is left
  // untouched. Either failure leaves its reason in the same string.
  if (!error.empty() || !writer.Open(outcome.snapshot, &error)) {
    outcome.acceptance = "not accepted: " + error;
    return;
  }
  for (const RunEvent& record : outcome.trace) writer.Write(record);
  if (!writer.Close(&error)) {
    outcome.acceptance = "not accepted: " + error;
    return;
  }
  // Reached only once Close has succeeded, so a snapshot that failed to be finished is never
  // counted as written.
  outcome.accepted = true;
  outcome.acceptance = "accepted: wrote " + outcome.snapshot;
}

// Called before Accept, so the acceptance is not printed here; TestFlights adds that line itself.
// Paths and messages go through TerminalText on their way to the terminal.
void WriteOutcome(std::ostream& out, const FlightOutcome& outcome) {
  const std::string path = TerminalText(outcome.definition);
  // Six spaces match the width of the verdict column ("pass  ", "ERROR "), so details line up
  // under the path.
  const auto detail = [&out](const std::string& line) {
    out << "      " << TerminalText(line) << "\n";
  };
  switch (outcome.verdict) {
    case Verdict::kPass:
      out << "pass  " << path << ": " << outcome.records
          << " records as in its snapshot";
      if (outcome.expectations) {
        out << ", " << outcome.expectations << " expectation(s) met";
      }
      out << "\n";
      break;
    case Verdict::kFail:
      out << "FAIL  " << path << ":";
      // A failure may come from differences, from expectations or from both, and the semicolon
      // appears only for both: "FAIL  a.txt: 3 difference(s) from a.expected.jsonl; 1 of 2
      // expectation(s) not met".
      if (outcome.differenceCount) {
        out << " " << outcome.differenceCount << " difference(s) from "
            << TerminalText(outcome.snapshot)
            << (outcome.unmet.empty() ? "" : ";");
      }
      if (!outcome.unmet.empty()) {
        out << " " << outcome.unmet.size() << " of " << outcome.expectations
            << " expectation(s) not met";
      }
      out << "\n";
      break;
    case Verdict::kNew:
      out << "new   " << path << ": no snapshot "
          << TerminalText(outcome.snapshot) << " yet (" << outcome.records
          << " records)";
      if (!outcome.unmet.empty()) {
        out << "; " << outcome.unmet.size() << " of " << outcome.expectations
            << " expectation(s) not met";
      }
      out << "\n";
      break;
    case Verdict::kNotRun:
      out << "ERROR " << path << ": could not run\n";
      break;
  }
  for (const std::string& line : outcome.runDiagnostics) detail(line);
  for (const std::string& line : outcome.unmet) detail(line);
  for (const std::string& line : outcome.differences) detail(line);
  if (outcome.differenceCount > outcome.differences.size()) {
    detail(
        "and " +
        std::to_string(outcome.differenceCount - outcome.differences.size()) +
        " more (standin run " + outcome.definition +
        " --trace T, then standin diff " + outcome.snapshot +
        " T, shows them all)");
  }
}

// The differences, unmet expectations or reasons of a flight, one per line.
std::vector<std::string> DetailLines(const FlightOutcome& outcome) {
  // Shared by both report formats. The reports are written after Accept has had its turn, so the
  // acceptance can be included as the last line.
  std::vector<std::string> lines = outcome.runDiagnostics;
  if (outcome.verdict == Verdict::kNew) {
    lines.push_back("no snapshot " + outcome.snapshot +
                    " yet; standin test --accept writes it");
  }
  lines.insert(lines.end(), outcome.unmet.begin(), outcome.unmet.end());
  lines.insert(lines.end(), outcome.differences.begin(),
               outcome.differences.end());
  if (outcome.differenceCount > outcome.differences.size()) {
    lines.push_back(
        "and " +
        std::to_string(outcome.differenceCount - outcome.differences.size()) +
        " more differences");
  }
  if (!outcome.acceptance.empty()) lines.push_back(outcome.acceptance);
  return lines;
}

// Decides the exit status and the JUnit verdict. An accepted flight passes although its verdict
// still says new or fail.
bool Passed(const FlightOutcome& outcome) {
  return outcome.verdict == Verdict::kPass || outcome.accepted;
}

// The JUnit report as validate writes it: a test suite per folder, a test
// case per flight.
void WriteFlightsJunit(std::ostream& file,
                       const std::vector<FlightOutcome>& outcomes) {
  std::vector<validate::PluginReport> suites;
  for (const FlightOutcome& outcome : outcomes) {
    const fs::path definition(outcome.definition);
    const std::string folder = definition.parent_path().string();
    // Only the last suite is compared, so flights of one folder share a suite when they follow
    // each other in the list: a/x, a/y, b/z gives two suites, while a/x, b/z, a/y gives three.
    if (suites.empty() || suites.back().target.path != folder) {
      // A definition given as a bare file name has an empty parent path, for which "." is put in
      // the first field.
      suites.push_back({{folder.empty() ? "." : folder, folder}, {}, {}});
    }
    validate::CheckResult result;
    result.check = definition.filename().string();
    result.verdict =
        Passed(outcome) ? validate::Verdict::kPass : validate::Verdict::kFail;
    result.details = DetailLines(outcome);
    // New and could-not-run flights are also reported as failures here, so the first detail line
    // names the real verdict, as in "could not run: a.txt".
    if (result.verdict == validate::Verdict::kFail) {
      result.details.insert(result.details.begin(),
                            std::string(VerdictWord(outcome.verdict)) + ": " +
                                outcome.definition);
    }
    result.seconds = outcome.seconds;
    suites.back().results.push_back(std::move(result));
  }
  validate::WriteJunit(file, suites);
}

void WriteFlightsJson(std::ostream& file,
                      const std::vector<FlightOutcome>& outcomes) {
  // The ordered variant keeps keys in the order they are added, so the report's layout stays the
  // same from run to run.
  nlohmann::ordered_json report;
  report["flights"] = nlohmann::ordered_json::array();
  std::map<std::string, int> counts;
  for (const FlightOutcome& outcome : outcomes) {
    const std::string verdict = VerdictWord(outcome.verdict);
    ++counts[verdict];
    report["flights"].push_back({{"definition", outcome.definition},
                                 {"snapshot", outcome.snapshot},
                                 {"result", verdict},
                                 {"accepted", outcome.accepted},
                                 {"records", outcome.records},
                                 {"differences", outcome.differenceCount},
                                 {"expectations", outcome.expectations},
                                 {"details", DetailLines(outcome)},
                                 {"seconds", outcome.seconds}});
  }
  for (const char* verdict : {"pass", "fail", "new", "could not run"}) {
    // Looking up a verdict nobody had creates a 0, so each of the listed keys is present even when
    // its count is zero.
    report[verdict] = counts[verdict];
  }
  // Paths and messages may hold bytes that are not valid UTF-8. With the replace handler they
  // become replacement characters, where the default handler would throw and lose the report.
  file << report.dump(2, ' ', false,
                      nlohmann::ordered_json::error_handler_t::replace)
       << "\n";
}

// The arguments CLI11 takes, last first, with help and errors said as the
// program's other commands say them; nullopt when parsed, else the status.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& words,
                         std::ostream& out, std::ostream& err) {
  // On Windows, CLI11 would otherwise take words that begin with a slash as options, and a path
  // can begin with one.
  app.allow_windows_style_options(false);
  // CLI11 takes words from the back of this vector and alters it, so a reversed copy is handed
  // over: "--all", "x" is passed as "x", "--all".
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help by throwing, with exit code 0. app.exit then prints the help text
    // and returns the status.
    if (e.get_exit_code() == 0) return app.exit(e, out, err);
    err << "standin " << app.get_name() << ": " << e.what() << "\n"
        << "Run standin " << app.get_name() << " --help for its options.\n";
    return kFlightsCouldNotRun;
  }
  return std::nullopt;
}

}  // namespace

int TestFlights(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err) {
  CLI::App app(
      "Runs flights, each as run would in its own folder, and compares each "
      "with its snapshot (NAME.expected.jsonl beside NAME.txt) record by "
      "record and with its expectations (<expt>). A folder stands for every "
      "definition in it with a snapshot or an <expt>.",
      "test");
  std::vector<std::string> paths;
  std::string modules, junit, json;
  bool all = false, accept = false;
  app.add_option("paths", paths, "Flights (definitions) or folders of them")
      ->required()
      ->type_name("PATH");
  app.add_option("--modules", modules,
                 "Folder of the plug-ins (default: modules/ beside this "
                 "program)")
      ->type_name("FOLDER");
  app.add_flag("--all", all, "Take every definition of a folder given");
  app.add_flag("--accept", accept,
               "Write the snapshots of new and failing flights whose "
               "expectations are met, after showing their differences");
  app.add_option("--junit", junit, "Also write a JUnit XML report to FILE")
      ->type_name("FILE");
  app.add_option("--json", json, "Also write a JSON report to FILE")
      ->type_name("FILE");
  app.footer(
      "Exit status: 0 when every flight passed (or was accepted); 1 when one "
      "failed or is new; 2 when one could not run or the command line is "
      "wrong.\nExample: standin test aircraft/kx9 --junit flights.xml\n");
  // The test is whether a status is present, not whether it is nonzero: --help yields 0 and must
  // still end the command here.
  if (const std::optional<int> status = Parse(app, arguments, out, err)) {
    return *status;
  }
  if (modules.empty()) modules = ExecutableFolder() + "/modules";
  // Made absolute because each flight runs in its own folder, where a relative path would mean
  // something else than it does where the command was started.
  modules = fs::absolute(modules).lexically_normal().string();

  std::vector<std::string> flights;
  for (const std::string& path : paths) {
    std::error_code failure;
    // Paths are taken in the order given and repeats are kept, so a flight named twice runs twice.
    // The whole list is settled before the first flight runs, so a mistyped path stops the command
    // early.
    if (fs::is_directory(path, failure)) {
      const std::vector<std::string> found = FlightsIn(path, all);
      if (found.empty()) {
        err << "standin test: no flights in " << TerminalText(path)
            << " (a flight is a definition with NAME.expected.jsonl beside "
               "it or an <expt>; --all takes every definition)\n";
        return kFlightsCouldNotRun;
      }
      flights.insert(flights.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(path, failure)) {
      // A definition named directly needs neither a snapshot nor an expectation to be taken; that
      // choice applies only to folders.
      flights.push_back(path);
    } else {
      err << "standin test: " << TerminalText(path)
          << ": no such flight or folder\n";
      return kFlightsCouldNotRun;
    }
  }
  // A report never replaces a flight, its snapshot or another input.
  for (const std::string& report : {junit, json}) {
    // An empty name means that the option was not given.
    if (report.empty()) continue;
    for (const std::string& flight : flights) {
      // The report is presented as a file output of a session flying this flight, so OutputsFault
      // can set it against that flight's inputs. This is repeated for each flight because their
      // inputs may differ.
      SessionSettings settings;
      settings.aircraft = fs::absolute(flight).string();
      settings.modules = modules;
      const std::string path = fs::absolute(report).string();
      settings.outputs.push_back({SessionOutput::Kind::kFile, path,
                                  "cannot write the report " + path, ""});
      std::string fault = OutputsFault(settings);
      std::error_code failure;
      // The settings above do not mention the snapshot, so it is compared here. equivalent looks
      // at the files themselves, which catches another spelling or a link; it returns false when a
      // file is missing.
      if (fault.empty() &&
          fs::equivalent(report, SnapshotPath(flight), failure)) {
        fault = "cannot write the report " + report +
                ": it is the snapshot of " + flight;
      }
      if (!fault.empty()) {
        err << "standin test: " << TerminalText(fault) << "\n";
        return kFlightsCouldNotRun;
      }
    }
  }

  std::vector<FlightOutcome> outcomes;
  for (const std::string& flight : flights) {
    FlightOutcome outcome = TestFlight(flight, modules);
    // Shown before Accept runs, so the differences are on screen before the old snapshot is
    // replaced.
    WriteOutcome(out, outcome);
    if (accept && (outcome.verdict == Verdict::kNew ||
                   outcome.verdict == Verdict::kFail)) {
      Accept(outcome, modules);
      out << "      " << TerminalText(outcome.acceptance) << "\n";
    }
    // Makes each result visible as soon as its flight ends instead of when the whole list is done.
    out.flush();
    // The outcome is moved from here, so nothing below in the loop may use it. Its trace moves
    // along and stays in memory until the command returns.
    outcomes.push_back(std::move(outcome));
  }

  std::map<Verdict, int> counts;
  int accepted = 0;
  for (const FlightOutcome& outcome : outcomes) {
    // Counted by verdict, whatever was accepted. One new flight accepted prints "0 passed, 0
    // failed, 1 new; 1 snapshot(s) written" and still exits with 0.
    ++counts[outcome.verdict];
    accepted += outcome.accepted;
  }
  out << outcomes.size() << " flight(s): " << counts[Verdict::kPass]
      << " passed, " << counts[Verdict::kFail] << " failed, "
      << counts[Verdict::kNew] << " new";
  if (counts[Verdict::kNotRun]) {
    out << ", " << counts[Verdict::kNotRun] << " could not run";
  }
  if (accept) out << "; " << accepted << " snapshot(s) written";
  out << "\n";
  if (counts[Verdict::kNew] > accepted && !accept) {
    out << "A new flight's trace becomes its snapshot with --accept.\n";
  }
  out.flush();

  // Pairs each report path with the function that renders it, so both formats share the steps
  // below. They are written in turn: if the JSON report fails, a JUnit report already committed
  // stays.
  for (const auto& [path, write] :
       {std::pair<std::string,
                  void (*)(std::ostream&, const std::vector<FlightOutcome>&)>{
            junit, &WriteFlightsJunit},
        {json, &WriteFlightsJson}}) {
    if (path.empty()) continue;
    OutputFile file;
    std::string error;
    std::ostringstream text;
    // The text is rendered in full before the output file is opened, so opening, writing and
    // committing follow each other directly.
    write(text, outcomes);
    if (!file.Open(path, &error)) {
      err << "standin test: " << TerminalText(error) << "\n";
      return kFlightsCouldNotRun;
    }
    file.Write(text.str());
    // Writing can fail as late as here, and a missing report then outweighs the flights' results:
    // the status is 2 even if they all passed.
    if (!file.Commit(&error)) {
      err << "standin test: " << TerminalText(error) << "\n";
      return kFlightsCouldNotRun;
    }
  }
  // Checked first, so that one flight that could not run gives 2 even when others failed.
  if (counts[Verdict::kNotRun]) return kFlightsCouldNotRun;
  for (const FlightOutcome& outcome : outcomes) {
    if (!Passed(outcome)) return kFlightsDiffer;
  }
  return 0;
}

// Uses the same reader and comparison as TestFlight, so a difference is worded the same way, but
// no flight is run and the list is not cut short.
int DiffTraces(const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err) {
  CLI::App app(
      "Compares two traces record by record and says how the second differs "
      "from the first (taken as the expected one), the earliest first.",
      "diff");
  std::string expectedPath, actualPath;
  app.add_option("expected", expectedPath, "The trace taken as expected")
      ->required()
      ->type_name("A");
  app.add_option("actual", actualPath, "The trace compared with it")
      ->required()
      ->type_name("B");
  app.footer(
      "Exit status: 0 when the traces agree (the heading's definition and "
      "clock aside); 1 when they differ; 2 when one cannot be read or the "
      "command line is wrong.\nExample: standin diff before.jsonl "
      "after.jsonl\n");
  if (const std::optional<int> status = Parse(app, arguments, out, err)) {
    return *status;
  }
  std::vector<RunEvent> expected, actual;
  std::string error;
  // Evaluation stops at the first trace that cannot be read, so the message concerns that one and
  // the second is not opened after a failure of the first.
  if (!ReadTrace(expectedPath, &expected, &error) ||
      !ReadTrace(actualPath, &actual, &error)) {
    err << "standin diff: " << TerminalText(error) << "\n";
    return kFlightsCouldNotRun;
  }
  // The order of the arguments matters: the first trace is the reference, and swapping them would
  // turn the wording of the differences around.
  const TraceComparison comparison = CompareTraces(expected, actual);
  if (comparison.Agree()) {
    out << TerminalText(actualPath) << " agrees with "
        << TerminalText(expectedPath) << " (" << comparison.actualRecords
        << " records)\n";
    return 0;
  }
  out << TerminalText(actualPath) << " differs from "
      << TerminalText(expectedPath) << " in " << comparison.differences.size()
      << " place(s) (" << comparison.actualRecords << " records, "
      << comparison.expectedRecords << " expected):\n";
  for (const TraceDifference& difference : comparison.differences) {
    out << "  " << TerminalText(difference.text) << "\n";
  }
  return kFlightsDiffer;
}

}  // namespace standin::cli
