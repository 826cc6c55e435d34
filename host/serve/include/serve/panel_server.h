// The panel's HTTP server: the page, the live stream and the page's
// commands and inputs, each request guarded (request_guard.h). Handlers
// never call a plug-in: they queue on the session and read the stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "serve/event_stream.h"
#include "serve/live_session.h"

namespace standin::serve {

class PanelServer {
 public:
  // Bodies above this are refused (413): an input is a line of JSON.
  static constexpr size_t kMaxBody = 4096;

  PanelServer(LiveSession& session, EventStream& stream);
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Binds to the address and port (0: any free one) and listens; the port
  // bound, or -1 with *why.
  int Bind(const std::string& address, int port, std::string* why);
  // Serves on a thread of its own until Stop.
  void Serve();
  void Stop();
  const std::string& Token() const;
  // The token a page must show, in place of the new one it was made with
  // (a token file's, which a session started again keeps); before Serve.
  void UseToken(const std::string& token);
  // The page's address with its token, naming an address others can
  // reach when the server listens on every address.
  std::string Url() const;

 private:
  // The sockets and their requests, in panel_server.cpp alone: the HTTP
  // library is compiled in that one file.
  class Sockets;
  std::unique_ptr<Sockets> sockets_;
};

// The page, its style in it; "{{token}}" stands for the token in the
// address of its scripts.
const std::string& PanelPage();
// The page's script NAME ("panel.js"), a module, or null when there is none.
const std::string* PanelScript(const std::string& name);

}  // namespace standin::serve
