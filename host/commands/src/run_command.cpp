// standin run: one aircraft definition, its timeline on standard output,
// diagnostics on standard error, and the trace, plot and gauges asked for.
#include <algorithm>
#include <csignal>

#include "commands/commands.h"
#include "definition/aircraft_session.h"
#include "plot/event_plot.h"
#include "standin/gauges.h"
#include "support/number_text.h"
#include "support/terminal_text.h"
#include "support/utc_instant.h"

namespace standin::cli {

namespace {

// How the run draws its gauges, for the header line. A gauge also draws
// before a click lands on it.
std::string GaugeDrawingText(const RunSettings& settings) {
  const bool atEnd = !settings.renderGauges.empty();
  if (settings.drawGaugesEveryFrame) {
    return atEnd ? "gauges drawn every frame and at the end"
                 : "gauges drawn every frame";
  }
  return atEnd ? "gauges drawn at the end only" : "gauges not drawn";
}

// The session's settings: the plot and the gauge pictures are checked as
// outputs alongside the trace.
SessionSettings SessionOf(const RunSettings& settings) {
  SessionSettings session;
  session.aircraft = settings.aircraft;
  session.modules = settings.modules;
  session.trace = settings.trace;
  session.realTime = settings.realTime;
  session.clockStart = settings.clockStart;
  session.logCalls = settings.logCalls;
  session.strict = settings.strict;
  if (!settings.plot.empty()) {
    session.outputs.push_back({SessionOutput::Kind::kFile, settings.plot,
                               "cannot write the plot " + settings.plot,
                               plot::PlotOutputFault(settings.plot)});
  }
  if (!settings.renderGauges.empty()) {
    session.outputs.push_back(
        {SessionOutput::Kind::kFolder, settings.renderGauges,
         "cannot draw the gauges into " + settings.renderGauges, ""});
  }
  return session;
}

}  // namespace

int RunAircraft(RunSettings settings, std::ostream& out, std::ostream& err) {
  for (std::string* path : {&settings.renderGauges, &settings.plot}) {
    if (!path->empty()) *path = AbsolutePath(*path);
  }
  AircraftSession session(SessionOf(settings), out, out, err);
  if (!session.Open()) return 1;
  const StopSignals signals;
  plot::EventPlot plot;
  if (!settings.plot.empty()) {
    session.OnEvent([&plot](const RunEvent& event) {
      if (event.kind != RunEventKind::kCall) plot.Add(event);
    });
  }
  if (settings.onRecord) session.OnEvent(settings.onRecord);
  if (!session.Load()) return 1;
  StandInHost& host = session.Host();
  AircraftRun& run = session.Run();
  auto giveUp = [&](const std::string& why) {
    session.GiveUp(why);
    return 1;
  };
  RunOptions options;
  options.stepSeconds = settings.step.value_or(run.StepSeconds());
  options.stopSeconds = settings.stop.value_or(run.StopSeconds());
  options.realTime = settings.realTime;
  options.logCalls = settings.logCalls;
  options.drawGaugesEveryFrame = settings.drawGaugesEveryFrame;
  int frames = 0;
  std::string error;
  if (!CountFrames(options.stepSeconds, options.stopSeconds, &frames, &error)) {
    return giveUp(error);
  }

  // --only names plug-ins of this aircraft or kinds of event.
  for (const std::string& name : settings.only) {
    const auto& kinds = TimelineKinds();
    bool known = std::find(kinds.begin(), kinds.end(), name) != kinds.end();
    for (const auto& plugin : host.Plugins()) known |= plugin->name == name;
    if (!known) {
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

  if (!settings.quiet)
    out << "Running " << TerminalText(session.ShownPath()) << " (\""
        << TerminalText(host.UserAircraftName()) << "\") for "
        << NumberText(options.stopSeconds) << " s in steps of "
        << NumberText(options.stepSeconds) << " s, "
        << (settings.realTime ? "paced by the wall clock, on the real clock"
                              : "on the simulated clock from " +
                                    InstantText(host.Clock().Start()))
        << ", " << GaugeDrawingText(settings) << "\n";
  session.WriteHeading(options.stepSeconds, options.stopSeconds);
  options.shouldStop = [] { return StopSignals::Caught(); };
  const int framesRun = run.Run(options);
  if (settings.onExpectations) settings.onExpectations(run.Expectations());
  bool written = true;
  if (!settings.renderGauges.empty()) {
    std::vector<std::string> files;
    written = RenderGauges(host, settings.renderGauges, &files, &error);
    for (const std::string& path : files) session.Note("wrote " + path);
    if (!written) session.Say(error);
  }
  written = session.Shutdown() && written;
  if (!settings.plot.empty()) {
    std::vector<std::string> notes;
    if (plot.Draw(settings.plot, &notes, &error)) {
      session.Note("wrote " + settings.plot);
      for (const std::string& note : notes)
        session.Say("note: " + note, "note");
    } else {
      session.Say(error);
      written = false;
    }
  }

  const bool clean = session.WriteSummary(
      framesRun, options.stepSeconds,
      StopSignals::Caught() ? StopSignals::SignalName() : "");
  if (StopSignals::Caught()) {
    return StopSignals::Signal() == SIGINT ? 130 : 143;
  }
  return written && clean ? 0 : 1;
}

}  // namespace standin::cli
