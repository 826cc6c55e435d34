// standin serve: the aircraft runs as `standin run` runs it, paced by the
// wall clock, behind a live panel in the browser (docs/live-panel.md).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands/commands.h"
#include "run_setup.h"
#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/panel_server.h"
#include "support/dynamic_library.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// Hands the URL to the desktop's browser, without waiting for it.
void OpenInBrowser(const std::string& url, std::ostream& err) {
#if defined(_WIN32)
  const std::string command = "start \"\" \"" + url + "\"";
#else
  const std::string command = "xdg-open '" + url + "' >/dev/null 2>&1 &";
#endif
  if (std::system(command.c_str()) != 0) {
    err << "standin: could not open a browser; open the URL above\n";
  }
}

}  // namespace

int ServeAircraft(ServeSettings settings, std::ostream& out,
                  std::ostream& err) {
  auto say = [&err](const std::string& text) {
    err << "standin: " << text << "\n";
    err.flush();
  };
  const std::string pathFault = AircraftPathFault(settings.aircraft);
  if (!pathFault.empty()) {
    say("error: " + settings.aircraft + ": " + pathFault);
    return 1;
  }
  if (settings.modules.empty()) {
    settings.modules = ExecutableFolder() + "/modules";
  }
  for (std::string* path : {&settings.aircraft, &settings.modules,
                            &settings.trace, &settings.record}) {
    if (!path->empty()) *path = fs::absolute(*path).lexically_normal().string();
  }
  std::string error;
  RunSettings outputs;
  outputs.aircraft = settings.aircraft;
  outputs.modules = settings.modules;
  outputs.trace = settings.trace;
  if (!CheckOutputs(outputs, &error)) {
    say(error);
    return 1;
  }
  if (!settings.record.empty()) {
    error = RecordingFault(settings.record, outputs);
    if (!error.empty()) {
      say(error);
      return 1;
    }
  }
  if (settings.bind != "127.0.0.1" && settings.bind != "localhost") {
    say("warning: serving on " + settings.bind +
        ", not only to this machine: whoever has the URL with its token can "
        "drive the aircraft");
  }
  const StopSignals signals;
#if !defined(_WIN32)
  // A page that goes away mid-write is the server's to notice, not a
  // signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  WorkingFolder restore;
  FolderLock lock;
  if (!EnterAircraftFolder(settings.aircraft, &lock, &error)) {
    say(error);
    return 1;
  }

  serve::EventStream stream;
  serve::SessionSettings session;
  session.aircraft = settings.aircraft;
  session.modules = settings.modules;
  session.trace = settings.trace;
  session.record = settings.record;
  session.speed = settings.speed;
  session.paused = settings.paused;
  session.playEvents = !settings.noEvents;
  session.loaded = [&lock](std::string* why) {
    return HoldDataFolder(&lock, true, why);
  };
  serve::LiveSession live(session, stream, out, err);
  if (!live.Start()) return live.Stop("");
  serve::PanelServer server(live, stream);
  const int port = server.Bind(settings.bind, settings.port, &error);
  if (port < 0) {
    say(error);
    live.Stop("");
    return 1;
  }
  server.Serve();
  const std::string host = settings.bind == "0.0.0.0" || settings.bind == "::"
                               ? "127.0.0.1"
                               : settings.bind;
  const std::string url = "http://" + host + ":" + std::to_string(port) +
                          "/?token=" + server.Token();
  out << "panel at " << url << std::endl;
  if (settings.open) OpenInBrowser(url, err);
  live.Go();
  while (!StopSignals::Caught()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.Stop();
  return live.Stop(StopSignals::Signal() == SIGINT ? "SIGINT" : "SIGTERM");
}

}  // namespace standin::cli
