// standin serve: the aircraft runs as `standin run` runs it, paced by the
// wall clock, behind a live panel in the browser (docs/live-panel.md).
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "commands/commands.h"
#include "definition/aircraft_session.h"
#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/panel_server.h"
#include "serve/request_guard.h"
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

constexpr size_t kTokenDigits = 32;

bool IsToken(const std::string& text) {
  if (text.size() != kTokenDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Who else may read or write the file, or "". On Windows a file made by
// CreatePrivateFile is its owner's alone, and access lists are not a mode.
std::string SharedFault([[maybe_unused]] const std::string& path) {
#if defined(_WIN32)
  return "";
#else
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "cannot be looked at";
  if (status.st_uid != geteuid()) return "belongs to another user";
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(status.st_mode & 07777));
    return std::string(
               "may be read or written by others than its owner (mode ") +
           mode + "); chmod 600 it, or name a new file";
  }
  return "";
#endif
}

// The token the file holds, so that a session started again keeps its URL;
// or, when there is nothing at path, a new token written there in a file
// only its owner may read. "" with *why when the file cannot be used.
std::string TokenFromFile(const std::string& path, std::string* why) {
  std::error_code failure;
  const fs::file_status status = fs::symlink_status(path, failure);
  if (!fs::exists(status)) {
    const std::string token = serve::NewToken();
    // Made for its owner alone before the token goes in.
    if (!CreatePrivateFile(path)) {
      *why = "cannot write the token file " + path;
      return "";
    }
    std::ofstream written(path, std::ios::binary);
    written << token << "\n";
    written.close();
    if (!written) {
      fs::remove(path, failure);
      *why = "cannot write the token file " + path;
      return "";
    }
    return token;
  }
  const std::string refusal = "cannot use the token file " + path + ": it ";
  if (!fs::is_regular_file(status)) {
    *why = refusal + "is not a file; a token file is one standin serve wrote";
    return "";
  }
  std::ifstream read(path, std::ios::binary);
  // A token file is a line; more than a few of its size is something else.
  std::string text(4 * kTokenDigits, '\0');
  read.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(read.gcount()));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (!IsToken(text)) {
    *why = refusal +
           "is a file that is not a token file (32 hex digits on a line, as "
           "standin serve writes it); a token file replaces no other file";
    return "";
  }
  const std::string shared = SharedFault(path);
  if (!shared.empty()) {
    *why = refusal + shared;
    return "";
  }
  return text;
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
  // A token file there is only read; a new one is an output as the others.
  std::string tokenFile;
  if (!settings.tokenFile.empty()) {
    tokenFile = AbsolutePath(settings.tokenFile);
    std::error_code failure;
    if (!fs::exists(fs::symlink_status(tokenFile, failure))) {
      session.outputs.push_back({SessionOutput::Kind::kFile, tokenFile,
                                 "cannot write the token file " + tokenFile,
                                 ""});
    }
  }
  live.speed = settings.speed;
  live.paused = settings.paused;
  serve::EventStream stream;
  serve::LiveSession running(live, stream, out, err);
  if (!running.Open()) return 1;
  std::string token;
  if (!tokenFile.empty()) {
    std::string why;
    token = TokenFromFile(tokenFile, &why);
    if (token.empty()) {
      err << "standin: " << TerminalText(why) << "\n";
      return 1;
    }
  }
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
  if (!token.empty()) server.UseToken(token);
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
