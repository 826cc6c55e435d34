// standin serve: the aircraft runs as `standin run` runs it, paced by the
// wall clock, behind a live panel in the browser (docs/live-panel.md).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/commands.h"
#include "definition/aircraft_session.h"
#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/panel_server.h"
#include "support/child_process.h"
#include "support/dynamic_library.h"
#include "support/private_files.h"
#include "support/terminal_text.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// The page's URL, token and all, in a file only the user may read, which
// forwards the browser to it: the browser is handed the file's path, so the
// token is in no program's arguments, which every user of the machine may
// read. The file's folder, or "" with *why.
std::string WriteForwardingPage(const std::string& url, std::string* why) {
  std::string escaped;
  for (const char c : url) {
    escaped += c == '&'   ? "&amp;"
               : c == '"' ? "&quot;"
               : c == '<' ? "&lt;"
                          : std::string(1, c);
  }
  std::error_code failure;
  const fs::path temporary = fs::temp_directory_path(failure);
  if (failure) {
    *why = "no temporary folder (" + failure.message() + ")";
    return "";
  }
  std::string folder;
  if (!NewPrivateFolder("standin-panel-", &folder, why)) {
    *why = "cannot make a folder in " + temporary.string();
    return "";
  }
  const fs::path page = fs::path(folder) / "panel.html";
  // Made for the user alone before the token goes in; in a new folder of
  // the user's own, so nothing can be there already.
  CreatePrivateFile(page.string());
  std::ofstream written(page, std::ios::binary);
  written << "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n"
          << "<title>standin live panel</title>\n"
          << "<meta http-equiv=\"refresh\" content=\"0; url=" << escaped
          << "\">\n<a href=\"" << escaped << "\">the live panel</a>\n";
  written.close();
  if (!written) {
    *why = "cannot write " + page.string();
    fs::remove_all(folder, failure);
    return "";
  }
  return folder;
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
  // A page that goes away mid-write is the server's to notice, not a
  // signal that ends the program.
  IgnoreBrokenPipes();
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
  const std::string url = server.Url();
  out << "panel at " << TerminalText(url) << std::endl;
  std::string forwarding;
  long opener = 0;
  if (settings.open) {
    forwarding = WriteForwardingPage(url, &error);
    if (forwarding.empty()) {
      err << "standin: could not open a browser: " << TerminalText(error)
          << "; open the URL above\n";
    } else {
      const std::string page = (fs::path(forwarding) / "panel.html").string();
      if (!OpenOnDesktop(page, &opener)) {
        err << "standin: could not open a browser; open the URL above\n";
      }
    }
  }
  running.Go();
  // The session ends by a signal, or on its own when it failed.
  while (!StopSignals::Caught() && !running.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.Stop();
  ForgetOpener(opener);
  if (!forwarding.empty()) {
    std::error_code ignored;
    fs::remove_all(forwarding, ignored);
  }
  return running.Stop(stopSignal());
}

}  // namespace standin::cli
