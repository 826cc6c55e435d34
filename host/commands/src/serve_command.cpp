// standin serve: the aircraft runs as `standin run` runs it, paced by the
// wall clock, behind a live panel in the browser (docs/live-panel.md).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "commands/commands.h"
#include "run_setup.h"
#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/panel_server.h"
#include "support/dynamic_library.h"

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
#if defined(_WIN32)
  // The user's own temporary folder: no other user reads it.
  fs::path folder;
  std::random_device random;
  for (int attempt = 0; attempt < 10 && folder.empty(); ++attempt) {
    const fs::path candidate =
        temporary / ("standin-panel-" + std::to_string(random()));
    if (fs::create_directory(candidate, failure)) folder = candidate;
  }
  if (folder.empty()) {
    *why = "cannot make a folder in " + temporary.string();
    return "";
  }
#else
  std::string pattern = (temporary / "standin-panel-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {  // made for the user alone
    *why = "cannot make a folder in " + temporary.string();
    return "";
  }
  const fs::path folder = pattern;
#endif
  const fs::path page = folder / "panel.html";
#if !defined(_WIN32)
  const int file = open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (file >= 0) close(file);
#endif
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
  return folder.string();
}

// Hands the page to the desktop's browser, without waiting for it; the
// process that opens it, to be reaped at the end (0 for none).
long OpenInBrowser(const std::string& page, std::ostream& err) {
#if defined(_WIN32)
  const std::string command = "start \"\" \"" + page + "\"";
  if (std::system(command.c_str()) == 0) return 0;
#else
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = page;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t opener = 0;
  const int failure =
      posix_spawnp(&opener, "xdg-open", &quiet, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failure == 0) return opener;
#endif
  err << "standin: could not open a browser; open the URL above\n";
  return 0;
}

// The opener is reaped if it is done; one still running is left to end on
// its own.
void ForgetOpener(long opener) {
#if !defined(_WIN32)
  if (opener > 0) waitpid(static_cast<pid_t>(opener), nullptr, WNOHANG);
#else
  (void)opener;
#endif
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
  const std::string url = server.Url();
  out << "panel at " << url << std::endl;
  std::string forwarding;
  long opener = 0;
  if (settings.open) {
    forwarding = WriteForwardingPage(url, &error);
    if (forwarding.empty()) {
      say("could not open a browser: " + error + "; open the URL above");
    } else {
      opener =
          OpenInBrowser((fs::path(forwarding) / "panel.html").string(), err);
    }
  }
  live.Go();
  while (!StopSignals::Caught()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.Stop();
  ForgetOpener(opener);
  if (!forwarding.empty()) {
    std::error_code ignored;
    fs::remove_all(forwarding, ignored);
  }
  return live.Stop(StopSignals::Signal() == SIGINT ? "SIGINT" : "SIGTERM");
}

}  // namespace standin::cli
