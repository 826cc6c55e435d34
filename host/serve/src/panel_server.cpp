#include "serve/panel_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace standin::serve {

namespace {

using json = nlohmann::json;

// Threads for the server's connections: every watcher's stream holds one,
// and the page's commands must still get through with all of them taken.
constexpr size_t kServerThreads = EventStream::kMaxWatchers + 8;

void Refuse(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(why + "\n", "text/plain");
}

// The body as a JSON object, or null (and the response says why).
json Body(const httplib::Request& request, httplib::Response& response) {
  const std::string type = request.get_header_value("Content-Type");
  if (type.rfind("application/json", 0) != 0) {
    Refuse(response, 400, "the body is JSON (Content-Type: application/json)");
    return nullptr;
  }
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    Refuse(response, 400, "the body is not a JSON object");
    return nullptr;
  }
  return body;
}

}  // namespace

PanelServer::PanelServer(LiveSession& session, EventStream& stream)
    : session_(session),
      stream_(stream),
      server_(std::make_unique<httplib::Server>()) {
  guard_.token = NewToken();
}

PanelServer::~PanelServer() { Stop(); }

int PanelServer::Bind(const std::string& address, int port, std::string* why) {
  server_->new_task_queue = [] {
    return new httplib::ThreadPool(kServerThreads);
  };
  server_->set_payload_max_length(kMaxBody);
  // A stalled reader of the stream gives up its thread after this.
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_timeout(2);
  const int bound = port == 0
                        ? server_->bind_to_any_port(address)
                        : (server_->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    *why = "cannot listen on " + address + ":" + std::to_string(port);
    return -1;
  }
  guard_.port = bound;
  guard_.names = {"127.0.0.1", "localhost"};
  if (address != "127.0.0.1" && address != "localhost") {
    guard_.names.push_back(address);
  }
  Route();
  return bound;
}

void PanelServer::Route() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const int refusal = guard_.Refusal(request.get_param_value("token"),
                                           request.get_header_value("Host"),
                                           request.get_header_value("Origin"));
        if (refusal == 0) return httplib::Server::HandlerResponse::Unhandled;
        Refuse(response, refusal,
               "refused: the panel's URL with its token is printed by "
               "standin serve");
        return httplib::Server::HandlerResponse::Handled;
      });
  server.set_error_handler(
      [](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
          const char* what = response.status == 404   ? " no such page"
                             : response.status == 413 ? " the body is too large"
                                                      : "";
          response.set_content(std::to_string(response.status) + what + "\n",
                               "text/plain");
        }
      });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // Nothing from elsewhere, and no other site's page may frame it (a
    // click there would land on the panel).
    response.set_header("Content-Security-Policy",
                        "default-src 'self' 'unsafe-inline' data:; "
                        "frame-ancestors 'none'");
    response.set_header("X-Frame-Options", "DENY");
    response.set_content(PanelPage(), "text/html; charset=utf-8");
  });
  server.Get(
      "/events", [this](const httplib::Request&, httplib::Response& response) {
        const std::optional<int> watcher = stream_.Join();
        if (!watcher) {
          Refuse(response, 503,
                 "the panel has " + std::to_string(EventStream::kMaxWatchers) +
                     " watchers already");
          return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, id = *watcher](size_t, httplib::DataSink& sink) {
              const std::optional<std::string> next =
                  stream_.Next(id, std::chrono::seconds(15));
              if (!next) {
                sink.done();
                return true;
              }
              // Nothing new for a while: a comment keeps the connection known
              // to be alive.
              const std::string& text = next->empty() ? ":\n\n" : *next;
              return sink.write(text.data(), text.size());
            },
            [this, id = *watcher](bool) { stream_.Leave(id); });
      });
  server.Get("/recording", [this](const httplib::Request&,
                                  httplib::Response& response) {
    const std::string recording = session_.RecordingText();
    if (recording.empty()) {
      Refuse(response, 409, "nothing to record before the first frame");
      return;
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"recording.txt\"");
    response.set_header("Cache-Control", "no-store");
    response.set_content(recording, "text/plain; charset=utf-8");
  });
  server.Post("/command", [this](const httplib::Request& request,
                                 httplib::Response& response) {
    const json body = Body(request, response);
    if (body.is_null()) return;
    const json command = body.value("command", json());
    if (command == "pause") {
      session_.SetPaused(true);
    } else if (command == "resume") {
      session_.SetPaused(false);
    } else if (command == "step") {
      session_.StepOneFrame();
    } else if (command == "restart") {
      session_.Restart();
    } else if (command == "speed" && body.contains("speed") &&
               body["speed"].is_number() && body["speed"].get<double>() >= 0 &&
               body["speed"].get<double>() <= 1000) {
      session_.SetSpeed(body["speed"].get<double>());
    } else {
      Refuse(response, 400,
             "commands: pause, resume, step, restart, speed (with \"speed\", "
             "0 for as fast as it goes)");
      return;
    }
    response.set_content("{}", "application/json");
  });
  server.Post("/input", [this](const httplib::Request& request,
                               httplib::Response& response) {
    const json body = Body(request, response);
    if (body.is_null()) return;
    std::string why;
    if (!session_.Give(body, &why)) {
      Refuse(response, 400, why);
      return;
    }
    response.set_content("{}", "application/json");
  });
}

void PanelServer::Serve() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The line is printed once connections are taken.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PanelServer::Stop() {
  if (!thread_.joinable()) return;
  stream_.Close();
  server_->stop();
  thread_.join();
}

}  // namespace standin::serve
