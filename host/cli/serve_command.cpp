// standin serve: the aircraft runs as `standin run` runs it, paced by the
// wall clock, behind a live panel in the browser (docs/live-panel.md).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "definition/aircraft_session.h"
#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/panel_server.h"
#include "standin/terminal_text.h"

namespace standin::cli {

namespace {

// Hands the URL to the desktop's browser, without waiting for it.
void OpenInBrowser(const std::string& url, std::ostream& err) {
#if defined(_WIN32)
  // `start` takes its first quoted argument as a window title, so an empty one stands before the
  // URL.
  const std::string command = "start \"\" \"" + url + "\"";
#else
  // The quotes keep the shell from reading the "?" in the URL as a pattern, and the "&" lets the
  // call return while the browser starts.
  const std::string command = "xdg-open '" + url + "' >/dev/null 2>&1 &";
#endif
  if (std::system(command.c_str()) != 0) {
    err << "standin: could not open a browser; open the URL above\n";
  }
}

}  // namespace

int ServeAircraft(ServeSettings settings, std::ostream& out,
                  std::ostream& err) {
  serve::LiveSettings live;
  SessionSettings& session = live.session;
  session.aircraft = settings.aircraft;
  session.modules = settings.modules;
  session.trace = settings.trace;
  session.playEvents = !settings.noEvents;
  session.traceLimit = settings.traceLimit;
  if (!settings.record.empty()) {
    const std::string record = AbsolutePath(settings.record);
    session.outputs.push_back({SessionOutput::Kind::kFile, record,
                               "cannot write the recording " + record, ""});
    live.record = record;
  }
  live.speed = settings.speed;
  live.paused = settings.paused;
  serve::EventStream stream;
  serve::LiveSession running(live, stream, out, err);
  if (!running.Open()) return 1;
  if (settings.bind != "127.0.0.1" && settings.bind != "localhost") {
    err << "standin: warning: serving on " << TerminalText(settings.bind)
        << ", not only to this machine: whoever has the URL with its token "
           "can drive the aircraft\n";
  }
  const StopSignals signals;
#if !defined(_WIN32)
  // A page that goes away mid-write is the server's to notice, not a
  // signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const auto stopSignal = [] {
    return StopSignals::Caught() ? std::string(StopSignals::SignalName())
                                 : std::string();
  };
  if (!running.Start(&StopSignals::Caught)) return running.Stop(stopSignal());
  serve::PanelServer server(running, stream);
  std::string error;
  const int port = server.Bind(settings.bind, settings.port, &error);
  if (port < 0) {
    err << "standin: " << TerminalText(error) << "\n";
    running.Stop("");
    return 1;
  }
  server.Serve();
  const std::string host = settings.bind == "0.0.0.0" || settings.bind == "::"
                               ? "127.0.0.1"
                               : settings.bind;
  const std::string url = "http://" + host + ":" + std::to_string(port) +
                          "/?token=" + server.Token();
  out << "panel at " << TerminalText(url) << std::endl;
  if (settings.open) OpenInBrowser(url, err);
  running.Go();
  // The session ends by a signal, or on its own when it failed.
  while (!StopSignals::Caught() && !running.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.Stop();
  return running.Stop(stopSignal());
}

}  // namespace standin::cli
