// standin run: one aircraft definition, its timeline on standard output,
// diagnostics on standard error, and the trace, plot and gauges asked for.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "commands/commands.h"
#include "definition/aircraft_run.h"
#include "definition/report_event.h"
#include "definition/trace_file.h"
#include "plot/event_plot.h"
#include "run_setup.h"
#include "standin/gauges.h"
#include "standin/host.h"
#include "support/dynamic_library.h"
#include "support/folder_lock.h"
#include "support/number_text.h"
#include "support/output_file.h"
#include "support/terminal_text.h"
#include "support/utc_instant.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// How the run draws its gauges, for the header line. A gauge also draws
// before a click lands on it.
std::string GaugeDrawingText(const RunSettings& settings) {
  // A folder given for gauge pictures is what makes the run draw at its end, so the emptiness of
  // that path decides the wording.
  const bool atEnd = !settings.renderGauges.empty();
  if (settings.drawGaugesEveryFrame) {
    return atEnd ? "gauges drawn every frame and at the end"
                 : "gauges drawn every frame";
  }
  return atEnd ? "gauges drawn at the end only" : "gauges not drawn";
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
  for (const auto& [kind, heading] : kinds) {
    size_t count = 0;
    std::string named;
    for (const AircraftRun::IdleInputNote& note : notes) {
      if (note.kind != kind) continue;
      // The count goes on past kNamed while the names stop: seven notes of one kind give "7", five
      // names and "; and 2 more".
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

// Takes the settings by value because it rewrites their paths. Step, stop and the --only names can
// be settled only after the definition has loaded, so those checks follow Load. The exit status is
// 0 when the outputs were written and the run was clean, 130 or 143 after a stop signal, and
// otherwise 1.
int RunAircraft(RunSettings settings, std::ostream& out, std::ostream& err) {
  // What is said quotes the aircraft's files and the plug-ins: escaped.
  auto say = [&err](const std::string& text) {
    err << "standin: " << TerminalText(text) << "\n";
    err.flush();
  };
  const std::string pathFault = AircraftPathFault(settings.aircraft);
  if (!pathFault.empty()) {
    say("error: " + settings.aircraft + ": " + pathFault);
    return 1;
  }
  // Kept as the user typed it, for the header and the trace heading, before the loop below makes
  // the path absolute.
  const std::string shownPath = settings.aircraft;
  if (settings.modules.empty()) {
    settings.modules = ExecutableFolder() + "/modules";
  }
  // Paths given by the user are taken from where the user stands.
  for (std::string* path :
       {&settings.aircraft, &settings.modules, &settings.renderGauges,
        &settings.trace, &settings.plot}) {
    // This has to come before EnterAircraftFolder changes the working directory: "out.trace" typed
    // in /home/u must stay /home/u/out.trace and not move beside the aircraft. An empty path stays
    // empty, since that means the output was not asked for.
    if (!path->empty()) *path = fs::absolute(*path).lexically_normal().string();
  }
  std::string error;
  if (!CheckOutputs(settings, &error)) {
    say(error);
    return 1;
  }
  // These three are declared before the host so that they outlive it: on return the host goes
  // first, then the lock, then the old working directory comes back, and last the old signal
  // handlers.
  const StopSignals signals;
  WorkingFolder restore;
  FolderLock lock;
  if (!EnterAircraftFolder(settings.aircraft, &lock, &error)) {
    say(error);
    return 1;
  }

  StandInHost host(settings.modules);
  // Recording every call costs more than the calls; only --log-calls shows
  // them.
  host.SetRecordingCalls(settings.logCalls);
  if (settings.realTime) {
    host.Clock().UseRealClock();
  } else {
    host.Clock().FollowSimulatedTime(
        settings.clockStart.value_or(CalendarClock::kDefaultStart));
  }
  AircraftRun run(host, out);
  run.SetStrict(settings.strict);

  // Opened before the load so that diagnostics from the load reach the trace as well. From here
  // on, a run that fails before its first frame leaves through giveUp, except when this opening
  // itself fails.
  TraceWriter trace;
  if (!settings.trace.empty() && !trace.Open(settings.trace, &error)) {
    say(error);
    return 1;
  }
  plot::EventPlot plot;
  // The one way into both trace and plot: the run's events, the host's reports and the heading all
  // pass through here. Events of kind kCall go to the trace but are held back from the plot.
  auto keep = [&](const RunEvent& event) {
    trace.Write(event);
    if (!settings.plot.empty() && event.kind != RunEventKind::kCall) {
      plot.Add(event);
    }
  };
  run.OnEvent(keep);
  // Diagnostics name their place in a file or the plug-in that caused
  // them and, in the run, the simulated time; the trace records them too.
  host.SetReportSink([&](const Report& report, uint64_t repeats) {
    // A place in a file wins. Without one, the plug-in's name and the simulated time stand in, and
    // with no plug-in either the text starts at "at ".
    std::string where = report.where.Text();
    if (where.empty()) {
      where = report.plugin;
      if (report.time) {
        where += (where.empty() ? "at " : " at ") +
                 TimeText(*report.time, TimeDecimals(run.StepSeconds())) + " s";
      }
    }
    const char* severity = SeverityWord(report.severity);
    // A report with a count above 1 is said as a total, such as "3 times in all", and returns
    // before keep, so it adds no event to the trace or plot.
    if (repeats > 1) {
      say(std::string(severity) + ", " + std::to_string(repeats) +
          " times in all: " + PlacedText(report));
      return;
    }
    say(std::string(severity) + ": " + (where.empty() ? "" : where + ": ") +
        report.text);
    keep(ReportEvent(report, run));
  });

  // Shutdown comes before the trace is closed, so events raised while the plug-ins end can still
  // be written. A failure to close is dropped because the status is 1 already.
  auto giveUp = [&](const std::string& why) {
    if (!why.empty()) say(why);
    run.Shutdown();
    std::string ignored;
    trace.Close(&ignored);
    return 1;
  };
  // The load's faults have each been said as they came.
  if (!run.Load(settings.aircraft, &error)) return giveUp("");
  // With create set, a missing data/ is made only now, so a definition that fails to load leaves
  // no new folder behind. If data/ was there from the start, this asks again with the lock already
  // taken.
  if (!HoldDataFolder(&lock, true, &error)) return giveUp(error);
  RunOptions options;
  // A step or stop from the command line wins over the definition's, whose values are known only
  // after Load.
  options.stepSeconds = settings.step.value_or(run.StepSeconds());
  options.stopSeconds = settings.stop.value_or(run.StopSeconds());
  options.realTime = settings.realTime;
  options.logCalls = settings.logCalls;
  options.drawGaugesEveryFrame = settings.drawGaugesEveryFrame;
  int frames = 0;
  // A step and stop that do not give a valid frame count end the run here, before the header and
  // the first frame.
  if (!CountFrames(options.stepSeconds, options.stopSeconds, &frames, &error)) {
    return giveUp(error);
  }

  // --only names plug-ins of this aircraft or kinds of event.
  for (const std::string& name : settings.only) {
    const auto& kinds = TimelineKinds();
    bool known = std::find(kinds.begin(), kinds.end(), name) != kinds.end();
    for (const auto& plugin : host.Plugins()) known |= plugin->name == name;
    if (!known) {
      // Each choice is added with ", " in front, and substr(2) cuts the first of these: ", a, b"
      // becomes "a, b".
      std::string choices;
      for (const std::string& kind : kinds) choices += ", " + kind;
      for (const auto& plugin : host.Plugins()) choices += ", " + plugin->name;
      return giveUp("--only " + name +
                    ": no plug-in of this aircraft or kind of event is called "
                    "that; choose from " +
                    choices.substr(2));
    }
  }
  run.SetTimeline(
      {{settings.only.begin(), settings.only.end()}, settings.quiet});

  // --quiet drops this line only; the heading event below is kept either way.
  if (!settings.quiet)
    out << "Running " << TerminalText(shownPath) << " (\""
        << TerminalText(host.UserAircraftName()) << "\") for "
        << NumberText(options.stopSeconds) << " s in steps of "
        << NumberText(options.stepSeconds) << " s, "
        << (settings.realTime ? "paced by the wall clock, on the real clock"
                              : "on the simulated clock from " +
                                    InstantText(host.Clock().Start()))
        << ", " << GaugeDrawingText(settings) << "\n";
  // What was run heads the trace, so that a picture of it alone can say so.
  RunEvent heading{
      "(host)",
      RunEventKind::kRun,
      {{"aircraft", host.UserAircraftName()},
       {"definition", fs::path(shownPath).filename().string()},
       {"stop", options.stopSeconds},
       {"step", options.stepSeconds},
       {"clock", settings.realTime
                     ? std::string("real")
                     : "simulated from " + InstantText(host.Clock().Start())}},
      ""};
  keep(heading);
  options.shouldStop = [] { return StopSignals::Caught(); };
  const int framesRun = run.Run(options);
  // Collects the failure of any output. The run carries on after one, so that the others are still
  // made, and the status turns to 1 at the end.
  bool written = true;
  if (!settings.renderGauges.empty()) {
    std::vector<std::string> files;
    // Drawn before Shutdown, while the plug-ins are still up. The files listed are announced even
    // when the call as a whole fails.
    written = RenderGauges(host, settings.renderGauges, &files, &error);
    for (const std::string& path : files) {
      out << "wrote " << TerminalText(path) << "\n";
    }
    if (!written) say(error);
  }
  // Must precede closing the trace and drawing the plot, which still take events from it, and the
  // counts below, so that what plug-ins free while ending is not reported as held.
  run.Shutdown();
  if (!trace.Close(&error)) {
    say(error);
    written = false;
  }
  if (!settings.plot.empty()) {
    std::vector<std::string> notes;
    if (plot.Draw(settings.plot, &notes, &error)) {
      out << "wrote " << TerminalText(settings.plot) << "\n";
      for (const std::string& note : notes) say("note: " + note);
    } else {
      say(error);
      written = false;
    }
  }

  const size_t bitmaps = host.Panel().Bitmaps().size();
  const uint64_t warnings = host.WarningCount();
  if (StopSignals::Caught()) {
    out << "stopped at "
        << TimeText(run.Now(), TimeDecimals(options.stepSeconds)) << " s by "
        << (StopSignals::Signal() == SIGINT ? "SIGINT" : "SIGTERM") << "; ";
  }
  WriteIdleInput(out, run.IdleInputNotes());
  out << framesRun << " frames run; " << host.Memory().LiveBlocks()
      << " host memory block(s) still held; ";
  if (bitmaps > 0) out << bitmaps << " bitmap(s) never freed; ";
  out << host.ErrorCount() << " error(s), " << warnings << " warning(s)"
      << (settings.strict && warnings > 0 ? " (--strict: the run fails)" : "")
      << "\n";
  // Puts the summary out before the "still held" lines, which go to the other stream.
  out.flush();
  for (const LiveBlock& block : host.Memory().LiveBlockList()) {
    say("still held: " + DescribeBlock(block));
  }
  // Errors, held memory blocks and unfreed bitmaps each fail the run; warnings do so only under
  // --strict.
  const bool clean = host.ErrorCount() == 0 &&
                     host.Memory().LiveBlocks() == 0 && bitmaps == 0 &&
                     !(settings.strict && warnings > 0);
  // The shell's convention of 128 plus the signal number: SIGINT is 2, giving 130, and SIGTERM is
  // 15, giving 143. This outranks the result of the run itself.
  if (StopSignals::Caught()) {
    return StopSignals::Signal() == SIGINT ? 130 : 143;
  }
  return written && clean ? 0 : 1;
}

}  // namespace standin::cli
