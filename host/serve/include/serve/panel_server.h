// The panel's HTTP server: the page, the live stream and the page's
// commands and inputs, each request guarded (request_guard.h). Handlers
// never call a plug-in: they queue on the session and read the stream.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "serve/event_stream.h"
#include "serve/live_session.h"
#include "serve/request_guard.h"

namespace httplib {
class Server;
}

namespace standin::serve {

class PanelServer {
 public:
  // Bodies above this are refused (413): an input is a line of JSON.
  static constexpr size_t kMaxBody = 4096;

  PanelServer(LiveSession& session, EventStream& stream);
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Binds to the address and port (0: any free one); the port bound, or -1
  // with *why.
  int Bind(const std::string& address, int port, std::string* why);
  // Serves on a thread of its own until Stop.
  void Serve();
  void Stop();
  const std::string& Token() const { return guard_.token; }

 private:
  void Route();

  LiveSession& session_;
  EventStream& stream_;
  RequestGuard guard_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// The page, every script and style in it.
const std::string& PanelPage();

}  // namespace standin::serve
