#include "serve/panel_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "serve/flight_saving.h"
#include "serve/request_guard.h"
#include "serve/speed_range.h"

namespace standin::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Connections that have shown the token (the page's, each watcher's) open
// at once; one more is answered 503. Every watcher holds one, and the
// page's commands must still get through with all of them taken.
constexpr size_t kMaxTrusted = 64;
// Connections that have not shown the token yet: whoever reaches the port
// may open them, so they are few and short-lived. A new one past this
// closes the oldest, so that idle ones never keep the page out.
constexpr size_t kMaxStrangers = 16;
// A new connection's first request arrives whole within this.
constexpr auto kFirstRequestTime = std::chrono::seconds(2);
// The next request on a connection kept open arrives within this.
constexpr auto kReadTime = std::chrono::seconds(5);
// A request's head: its request line and header fields.
constexpr size_t kMaxHead = 8192;
// Every byte one request sends: its head, the body and its framing (chunk
// sizes, extensions, trailers). Past it the connection is closed.
constexpr size_t kMaxRequestBytes = kMaxHead + PanelServer::kMaxBody + 4096;
// What a client may still send once it has been answered for good (the
// rest of a refused body), or a watcher at all, before it is cut off.
constexpr size_t kMaxDroppedBytes = 65536;
// A write is taken within this, or the connection is closed: a stalled
// reader of the stream is dropped after it.
constexpr auto kWriteTime = std::chrono::seconds(5);
// The system's buffer for a watcher's stream. Left to grow, it takes
// minutes of the stream before a stalled reader's write is pending at all.
constexpr int kWatcherSendBuffer = 16384;
// While a watcher is sent what it gets on joining (the state and the lines
// kept: megabytes with thousands of parts), or any text larger than the
// small buffer (a frame that moved thousands of parts), the buffer is this
// large, so that it leaves in a few large writes rather than hundreds of
// small ones, each waiting for the reader's delayed acknowledgement of the
// one before (on loopback a segment is larger than the small buffer). It
// is small again once that has left: a write after it waits for what the
// reader has not taken yet, so a stalled reader is still found within
// kWriteTime, and one that reads slowly is sent changes merged rather than
// a backlog held in the buffers.
constexpr int kJoinSendBuffer = 1 << 20;
// What a watcher's write hands the system at a time.
constexpr size_t kWatcherPiece = 65536;
// Nothing new for a watcher for this long: a comment keeps the connection
// known to be alive.
constexpr auto kQuietTime = std::chrono::seconds(15);
// After an answer that ends a connection whose request was not read to its
// end, what the client still sends is read and dropped for at most this
// long: closing with it unread would reset the connection and lose the
// answer.
constexpr auto kLingerTime = std::chrono::seconds(2);

std::string Text(beast::string_view text) {
  return std::string(text.data(), text.size());
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// %XX escapes decoded; in a query, '+' is a blank.
std::string Decoded(beast::string_view text, bool query) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += query && text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// Where the page's scripts are: /page/TOKEN/NAME.js. The token is in the
// path so that a module's imports, relative to it, carry it too.
constexpr std::string_view kScripts = "/page/";

// A request's path, and the first token its query gives; for the page's
// scripts the token of their path, which the path holds no more.
struct Target {
  std::string path;
  std::string token;
};

Target ReadTarget(beast::string_view target) {
  const size_t question = target.find('?');
  Target read{Decoded(target.substr(0, question), false), ""};
  if (read.path.rfind(kScripts, 0) == 0) {
    const size_t slash = read.path.find('/', kScripts.size());
    if (slash == std::string::npos) return read;
    read.token = read.path.substr(kScripts.size(), slash - kScripts.size());
    read.path.erase(kScripts.size(), slash + 1 - kScripts.size());
    return read;
  }
  if (question == beast::string_view::npos) return read;
  beast::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t end = std::min(query.find('&'), query.size());
    const beast::string_view pair = query.substr(0, end);
    const size_t equals = std::min(pair.find('='), pair.size());
    if (Decoded(pair.substr(0, equals), true) == "token") {
      read.token =
          Decoded(pair.substr(std::min(equals + 1, pair.size())), true);
      return read;
    }
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return read;
}

std::string Hex(size_t number) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[number & 15]);
    number >>= 4;
  } while (number != 0);
  return hex;
}

Response Reply(unsigned version, http::status status, std::string body,
               beast::string_view type) {
  Response response(status, version);
  response.set(http::field::content_type, type);
  response.body() = std::move(body);
  return response;
}

Response Refuse(unsigned version, http::status status, const std::string& why) {
  return Reply(version, status, why + "\n", "text/plain");
}

// The body as a JSON object, or null with *why.
json Body(const Request& request, std::string* why) {
  if (Text(request[http::field::content_type]).rfind("application/json", 0) !=
      0) {
    *why = "the body is JSON (Content-Type: application/json)";
    return nullptr;
  }
  json body = json::parse(request.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    *why = "the body is not a JSON object";
    return nullptr;
  }
  return body;
}

bool Listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint,
            beast::error_code* failure) {
  acceptor.open(endpoint.protocol(), *failure);
#if defined(_WIN32)
  // No other program may bind the same port beside this one, as Windows
  // lets a socket asking to reuse the address do otherwise.
  if (!*failure) {
    const BOOL exclusive = TRUE;
    setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  }
#else
  // A port an earlier session has just left is taken again at once.
  if (!*failure) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), *failure);
  }
#endif
  if (!*failure) acceptor.bind(endpoint, *failure);
  if (!*failure) {
    acceptor.listen(asio::socket_base::max_listen_connections, *failure);
  }
  if (*failure) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  return true;
}

// The address this machine reaches others from, as a URL names it: the
// one its route to the wide network leaves by. Nothing is sent: a datagram
// socket's connect only picks the route. 127.0.0.1 when there is none.
std::string OutwardAddress(asio::io_context& io) {
  const std::pair<const char*, bool> probes[] = {{"198.51.100.1", false},
                                                 {"2001:db8::1", true}};
  for (const auto& [probe, v6] : probes) {
    beast::error_code failure;
    asio::ip::udp::socket socket(io);
    socket.connect({asio::ip::make_address(probe), 9}, failure);
    const asio::ip::address local =
        failure ? asio::ip::address()
                : socket.local_endpoint(failure).address();
    if (failure || local.is_unspecified() || local.is_loopback()) continue;
    return v6 ? "[" + local.to_string() + "]" : local.to_string();
  }
  return "127.0.0.1";
}

}  // namespace

// Every socket is served on one thread, the server's, which never waits:
// a connection reads, writes and waits for the stream through completions.
class PanelServer::Sockets {
 public:
  class Connection;

  Sockets(LiveSession& session, EventStream& stream)
      : session_(session), stream_(stream) {
    guard_.token = NewToken();
  }

  int Bind(const std::string& address, int port, std::string* why);
  void Serve();
  void Stop();
  const std::string& Token() const { return guard_.token; }
  void UseToken(const std::string& token) { guard_.token = token; }
  const std::string& Reachable() const { return reachable_; }
  int Port() const { return guard_.port; }

 private:
  // The server's thread: until Stop.
  void Run();
  void Accept();
  // A connection has shown the token: it counts among the trusted from
  // now on. False when they are all taken.
  bool Trust(Connection& connection);
  void Ended(const std::shared_ptr<Connection>& connection);
  // The stream has something new: each watcher not busy writing is sent it.
  void WakeWatchers();
  // Closes everything and ends Run.
  void Shut();
  // The answer to a request that passed the guard and was read whole.
  Response Answer(const Request& request, const std::string& path);
  Response Command(const Request& request);
  Response Input(const Request& request);
  Response Flight(const Request& request);

  LiveSession& session_;
  EventStream& stream_;
  RequestGuard guard_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer retry_{io_};
  // Known to the server's thread only.
  std::set<std::shared_ptr<Connection>> open_;
  // The connections not yet trusted, by the order they came in.
  std::map<std::uint64_t, std::shared_ptr<Connection>> strangers_;
  std::uint64_t accepted_ = 0;
  size_t trusted_ = 0;
  bool stopping_ = false;
  // The address others reach the panel at, as a URL names it.
  std::string reachable_;
  // A wake-up is on its way to the server's thread.
  std::atomic<bool> woken_{false};
  std::thread thread_;
  // Reads the page's inputs, one after another in the order they came:
  // reading one waits for the frame in progress, which the sockets must
  // not wait for.
  asio::thread_pool inputs_{1};
};

// One client's connection: requests one after another, or the stream.
class PanelServer::Sockets::Connection
    : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Sockets& server, tcp::socket socket, std::uint64_t number)
      : server_(server),
        socket_(std::move(socket)),
        number_(number),
        deadline_(server.io_),
        quiet_(server.io_) {}

  void Start() { ReadRequest(); }
  std::uint64_t Number() const { return number_; }
  bool Trusted() const { return trusted_; }
  void SetTrusted() { trusted_ = true; }
  // A watcher not busy writing is sent what its slot holds.
  void Pump();
  void Close();

 private:
  void ReadRequest();
  void HeaderRead(beast::error_code failure, size_t consumed);
  void ReadBody();
  void BodyPartRead(beast::error_code failure, size_t consumed);
  void BodyRead();
  void Failed(beast::error_code failure);
  // This machine's address the client reached, as a Host header names it.
  std::string ArrivedAt() const;
  void Send(Response response, bool keepOpen);
  void Linger();
  // Reads and drops what the client sends until it closes the connection.
  void DropUntilClosed();
  void Watch(const Request& request);
  // The stream's pieces, written as they are held (in one chunk).
  void SendEvents(std::vector<EventStream::Text> pieces);
  void SendPiece();
  void SetSendBuffer(bool joining);
  void Written(beast::error_code failure);
  void Deadline(Clock::duration within);

  Sockets& server_;
  tcp::socket socket_;
  const std::uint64_t number_;
  bool trusted_ = false;
  // Closes the connection when it passes.
  asio::steady_timer deadline_;
  // A watcher's keep-alive comment.
  asio::steady_timer quiet_;
  // What has come and is not parsed yet: never more than a request.
  beast::flat_buffer buffer_{kMaxRequestBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  // What the request being read has sent so far.
  size_t requestBytes_ = 0;
  // What the client may still send to be dropped.
  size_t dropBudget_ = 0;
  std::string path_;
  Response response_;
  std::optional<http::response<http::empty_body>> streamHead_;
  std::optional<http::response_serializer<http::empty_body>> streamWriter_;
  std::optional<int> watcher_;
  bool chunked_ = true;
  bool writing_ = false;
  bool joining_ = false;  // the send buffer is kJoinSendBuffer
  bool closed_ = false;
  // What is being written to a watcher: the pieces held while their
  // buffers (with the chunk's framing) are written.
  std::vector<EventStream::Text> sending_;
  std::string chunkHead_;
  std::vector<asio::const_buffer> buffers_;
  std::optional<beast::buffers_suffix<std::vector<asio::const_buffer>>> unsent_;
  std::array<char, 1024> dropped_{};
};

void PanelServer::Sockets::Run() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
      // One connection's handler failed; the others go on.
    }
  }
}

void PanelServer::Sockets::Accept() {
  if (stopping_) return;
  acceptor_.async_accept([this](beast::error_code failure, tcp::socket socket) {
    if (stopping_) return;
    if (failure) {
      // Out of descriptors, say: a moment's rest, then on.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](beast::error_code cancelled) {
        if (!cancelled && !stopping_) Accept();
      });
      return;
    }
    const auto connection =
        std::make_shared<Connection>(*this, std::move(socket), ++accepted_);
    open_.insert(connection);
    strangers_.emplace(connection->Number(), connection);
    if (strangers_.size() > kMaxStrangers) strangers_.begin()->second->Close();
    connection->Start();
    Accept();
  });
}

bool PanelServer::Sockets::Trust(Connection& connection) {
  if (connection.Trusted()) return true;
  if (trusted_ >= kMaxTrusted) return false;
  strangers_.erase(connection.Number());
  connection.SetTrusted();
  ++trusted_;
  return true;
}

void PanelServer::Sockets::Ended(
    const std::shared_ptr<Connection>& connection) {
  open_.erase(connection);
  if (connection->Trusted()) {
    --trusted_;
  } else {
    strangers_.erase(connection->Number());
  }
}

void PanelServer::Sockets::WakeWatchers() {
  woken_ = false;
  const std::vector<std::shared_ptr<Connection>> all(open_.begin(),
                                                     open_.end());
  for (const auto& connection : all) connection->Pump();
}

void PanelServer::Sockets::Shut() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  const std::vector<std::shared_ptr<Connection>> all(open_.begin(),
                                                     open_.end());
  for (const auto& connection : all) connection->Close();
  io_.stop();
}

Response PanelServer::Sockets::Answer(const Request& request,
                                      const std::string& path) {
  const unsigned version = request.version();
  const http::verb method = request.method();
  const bool get = method == http::verb::get || method == http::verb::head;
  const bool post = method == http::verb::post;
  try {
    if (get && path == "/") {
      std::string page = PanelPage();
      static constexpr std::string_view kTokenMark = "{{token}}";
      for (size_t at = page.find(kTokenMark); at != std::string::npos;
           at = page.find(kTokenMark, at + guard_.token.size())) {
        page.replace(at, kTokenMark.size(), guard_.token);
      }
      Response response = Reply(version, http::status::ok, std::move(page),
                                "text/html; charset=utf-8");
      response.set(http::field::cache_control, "no-store");
      // Nothing from elsewhere, scripts only from the panel's own files (no
      // inline script runs), and no other site's page may frame it (a click
      // there would land on the panel). The gauges' pictures are data: URLs.
      response.set("Content-Security-Policy",
                   "default-src 'self'; script-src 'self'; "
                   "style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                   "frame-ancestors 'none'");
      response.set(http::field::x_frame_options, "DENY");
      return response;
    }
    if (get && path.rfind(kScripts, 0) == 0) {
      const std::string* script = PanelScript(path.substr(kScripts.size()));
      if (script != nullptr) {
        Response response = Reply(version, http::status::ok, *script,
                                  "text/javascript; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        return response;
      }
    }
    if (get && path == "/history") {
      Response response = Reply(version, http::status::ok,
                                session_.HistoryJson(), "application/json");
      response.set(http::field::cache_control, "no-store");
      return response;
    }
    if (get && path == "/recording") {
      std::string recording = session_.RecordingText();
      if (recording.empty()) {
        return Refuse(version, http::status::conflict,
                      "nothing to record before the first frame");
      }
      Response response = Reply(version, http::status::ok, std::move(recording),
                                "text/plain; charset=utf-8");
      response.set(http::field::content_disposition,
                   "attachment; filename=\"recording.txt\"");
      response.set(http::field::cache_control, "no-store");
      return response;
    }
    if (post && path == "/command") return Command(request);
    if (post && path == "/input") return Input(request);
    if (post && path == "/flight") return Flight(request);
  } catch (const std::exception& failure) {
    return Refuse(version, http::status::internal_server_error,
                  std::string("the server failed: ") + failure.what());
  }
  return Refuse(version, http::status::not_found, "404 no such page");
}

Response PanelServer::Sockets::Command(const Request& request) {
  const unsigned version = request.version();
  std::string why;
  const json body = Body(request, &why);
  if (body.is_null()) return Refuse(version, http::status::bad_request, why);
  const json command = body.value("command", json());
  if (command == "pause") {
    session_.SetPaused(true);
  } else if (command == "resume") {
    session_.SetPaused(false);
  } else if (command == "step") {
    session_.StepOneFrame();
  } else if (command == "restart") {
    session_.Restart();
  } else if (command == "rewind" && body.contains("time") &&
             body["time"].is_number()) {
    if (!session_.Rewind(body["time"].get<double>(), &why)) {
      return Refuse(version, http::status::bad_request, why);
    }
  } else if (command == "speed" && body.contains("speed") &&
             body["speed"].is_number()) {
    const double speed = body["speed"].get<double>();
    const std::string fault = SpeedFault(speed);
    if (!fault.empty()) {
      return Refuse(version, http::status::bad_request, "speed: " + fault);
    }
    session_.SetSpeed(speed);
  } else {
    return Refuse(version, http::status::bad_request,
                  "commands: pause, resume, step, restart, rewind (with "
                  "\"time\", a second of the session so far), speed (with "
                  "\"speed\", 0 for as fast as it goes)");
  }
  return Reply(version, http::status::ok, "{}", "application/json");
}

Response PanelServer::Sockets::Input(const Request& request) {
  const unsigned version = request.version();
  // The page shows the refusal's words: the directive's reader's own.
  auto refuse = [version](const std::string& why) {
    return Reply(version, http::status::bad_request,
                 json{{"error", why}}.dump(-1, ' ', false,
                                           json::error_handler_t::replace),
                 "application/json");
  };
  std::string why;
  const json body = Body(request, &why);
  if (body.is_null()) return refuse(why);
  if (!body.contains("directive") || !body["directive"].is_string() ||
      body.size() != 1) {
    return refuse(
        "an input is {\"directive\": \"...\"}: one directive as a "
        "definition holds it under <when>, such as <engn> 1 4");
  }
  std::string warning;
  if (!session_.Give(body["directive"].get<std::string>(), &why, &warning)) {
    return refuse(why);
  }
  const json answer =
      warning.empty() ? json::object() : json{{"warning", warning}};
  return Reply(version, http::status::ok,
               answer.dump(-1, ' ', false, json::error_handler_t::replace),
               "application/json");
}

Response PanelServer::Sockets::Flight(const Request& request) {
  const unsigned version = request.version();
  auto answer = [version](http::status status, const json& body) {
    return Reply(version, status,
                 body.dump(-1, ' ', false, json::error_handler_t::replace),
                 "application/json");
  };
  std::string why;
  const json body = Body(request, &why);
  if (body.is_null()) {
    return answer(http::status::bad_request, json{{"error", why}});
  }
  const json name = body.value("name", json());
  const json replace = body.value("replace", json(false));
  if (!name.is_string() || !replace.is_boolean()) {
    return answer(http::status::bad_request,
                  json{{"error",
                        "a flight is {\"name\": \"NAME\"}, and "
                        "\"replace\": true to replace its files"}});
  }
  // The flight runs in a child to its end: a second or so for a session of
  // minutes, which the other connections wait for.
  const SavedFlight saved = SaveFlight(
      session_.Flight(), name.get<std::string>(), replace.get<bool>());
  switch (saved.outcome) {
    case SavedFlight::Outcome::kSaved:
      return answer(http::status::ok, json{{"written", saved.written}});
    case SavedFlight::Outcome::kExists:
      return answer(http::status::conflict,
                    json{{"error", saved.error}, {"exists", true}});
    case SavedFlight::Outcome::kRefused:
    case SavedFlight::Outcome::kFailed:
      break;
  }
  return answer(http::status::bad_request,
                json{{"error", saved.error}, {"written", saved.written}});
}

void PanelServer::Sockets::Connection::Deadline(Clock::duration within) {
  deadline_.expires_after(within);
  deadline_.async_wait([self = shared_from_this()](beast::error_code failure) {
    // A deadline moved since this wait began is not this one.
    if (failure || self->closed_ || self->deadline_.expiry() > Clock::now()) {
      return;
    }
    self->Close();
  });
}

void PanelServer::Sockets::Connection::ReadRequest() {
  parser_.emplace();
  parser_->header_limit(kMaxHead);
  // The body's size is judged once the request has passed the guard: a
  // request without the token is refused for that, whatever it carries.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  requestBytes_ = 0;
  Deadline(trusted_ ? kReadTime : kFirstRequestTime);
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code failure, size_t consumed) {
        self->HeaderRead(failure, consumed);
      });
}

std::string PanelServer::Sockets::Connection::ArrivedAt() const {
  beast::error_code failure;
  const tcp::endpoint local = socket_.local_endpoint(failure);
  if (failure) return "";
  asio::ip::address address = local.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.is_v6() ? "[" + address.to_string() + "]"
                         : address.to_string();
}

void PanelServer::Sockets::Connection::HeaderRead(beast::error_code failure,
                                                  size_t consumed) {
  if (closed_) return;
  requestBytes_ += consumed;
  if (failure) return Failed(failure);
  const Request& request = parser_->get();
  const Target target = ReadTarget(request.target());
  path_ = target.path;
  const int refusal =
      server_.guard_.Refusal(target.token, Text(request[http::field::host]),
                             Text(request[http::field::origin]), ArrivedAt());
  if (refusal != 0) {
    return Send(Refuse(request.version(), static_cast<http::status>(refusal),
                       "refused: the panel's URL with its token is printed "
                       "by standin serve"),
                false);
  }
  if (!server_.Trust(*this)) {
    return Send(Refuse(request.version(), http::status::service_unavailable,
                       "the panel has " + std::to_string(kMaxTrusted) +
                           " connections open already"),
                false);
  }
  if (parser_->content_length() && *parser_->content_length() > kMaxBody) {
    return Send(Refuse(request.version(), http::status::payload_too_large,
                       "413 the body is too large"),
                false);
  }
  if (request.method() == http::verb::get && path_ == "/events") {
    return Watch(request);
  }
  // A body sent in chunks is held to the limit as it comes.
  parser_->body_limit(kMaxBody);
  if (parser_->is_done()) return BodyRead();
  ReadBody();
}

// Part by part, so that every byte the parser takes, the body's framing
// too, is counted as it comes.
void PanelServer::Sockets::Connection::ReadBody() {
  http::async_read_some(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code failure, size_t consumed) {
        self->BodyPartRead(failure, consumed);
      });
}

void PanelServer::Sockets::Connection::BodyPartRead(beast::error_code failure,
                                                    size_t consumed) {
  if (closed_) return;
  requestBytes_ += consumed;
  if (requestBytes_ > kMaxRequestBytes) {
    return Failed(http::error::buffer_overflow);
  }
  if (failure) return Failed(failure);
  if (parser_->is_done()) return BodyRead();
  ReadBody();
}

void PanelServer::Sockets::Connection::BodyRead() {
  const Request& request = parser_->get();
  if (request.method() != http::verb::post || path_ != "/input") {
    return Send(server_.Answer(request, path_), request.keep_alive());
  }
  // The request stays as it is until it is answered: nothing more is read
  // meanwhile.
  asio::post(server_.inputs_, [self = shared_from_this()] {
    Response answer = self->server_.Answer(self->parser_->get(), self->path_);
    asio::post(self->server_.io_, [self, answer = std::move(answer)]() mutable {
      if (self->closed_) return;
      const bool keepOpen = self->parser_->get().keep_alive();
      self->Send(std::move(answer), keepOpen);
    });
  });
}

void PanelServer::Sockets::Connection::Failed(beast::error_code failure) {
  if (failure == http::error::body_limit ||
      failure == http::error::buffer_overflow) {
    return Send(Refuse(11, http::status::payload_too_large,
                       "413 the request is too large"),
                false);
  }
  if (failure == http::error::header_limit) {
    return Send(Refuse(11, http::status::request_header_fields_too_large,
                       "431 the request's head is too large"),
                false);
  }
  // A request that is not HTTP is told so; a client that went away or took
  // too long is not.
  const bool malformed =
      failure.category() ==
          http::make_error_code(http::error::bad_target).category() &&
      failure != http::error::end_of_stream &&
      failure != http::error::partial_message;
  if (!malformed) return Close();
  Send(Refuse(11, http::status::bad_request,
              "400 not a request this server reads"),
       false);
}

void PanelServer::Sockets::Connection::Send(Response response, bool keepOpen) {
  const bool head = parser_ && parser_->get().method() == http::verb::head;
  response_ = std::move(response);
  response_.keep_alive(keepOpen);
  response_.prepare_payload();
  if (head) response_.body().clear();
  Deadline(kWriteTime);
  http::async_write(
      socket_, response_,
      [self = shared_from_this(), keepOpen](beast::error_code failure, size_t) {
        if (self->closed_) return;
        if (failure) return self->Close();
        if (keepOpen) return self->ReadRequest();
        self->Linger();
      });
}

void PanelServer::Sockets::Connection::Linger() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  Deadline(kLingerTime);
  dropBudget_ = kMaxDroppedBytes;
  DropUntilClosed();
}

void PanelServer::Sockets::Connection::DropUntilClosed() {
  socket_.async_read_some(
      asio::buffer(dropped_),
      [self = shared_from_this()](beast::error_code failure, size_t read) {
        if (self->closed_) return;
        if (failure || read > self->dropBudget_) return self->Close();
        self->dropBudget_ -= read;
        self->DropUntilClosed();
      });
}

void PanelServer::Sockets::Connection::Watch(const Request& request) {
  const std::optional<int> watcher = server_.stream_.Join();
  if (!watcher) {
    return Send(
        Refuse(request.version(), http::status::service_unavailable,
               "the panel has " + std::to_string(EventStream::kMaxWatchers) +
                   " watchers already"),
        request.keep_alive());
  }
  watcher_ = watcher;
  // The stream is sent in chunks; a client of HTTP/1.0 has it end with the
  // connection.
  chunked_ = request.version() >= 11;
  streamHead_.emplace(http::status::ok, request.version());
  streamHead_->set(http::field::content_type, "text/event-stream");
  streamHead_->set(http::field::cache_control, "no-store");
  if (chunked_) {
    streamHead_->chunked(true);
  } else {
    streamHead_->keep_alive(false);
  }
  streamWriter_.emplace(*streamHead_);
  SetSendBuffer(true);
  // Each event leaves as it is written, not held back while the one before
  // waits for the reader's delayed acknowledgement: a click's small change
  // right after a large one.
  beast::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  writing_ = true;
  Deadline(kWriteTime);
  http::async_write_header(
      socket_, *streamWriter_,
      [self = shared_from_this()](beast::error_code failure, size_t) {
        self->Written(failure);
      });
  // A watcher sends nothing more: a read ends when it goes away.
  dropBudget_ = kMaxDroppedBytes;
  DropUntilClosed();
}

void PanelServer::Sockets::Connection::Pump() {
  if (closed_ || writing_ || !watcher_) return;
  std::optional<std::vector<EventStream::Text>> next =
      server_.stream_.NextPieces(*watcher_, std::chrono::milliseconds(0));
  // The stream has ended: the program stops.
  if (!next) return Close();
  if (!next->empty()) SendEvents(std::move(*next));
}

void PanelServer::Sockets::Connection::SendEvents(
    std::vector<EventStream::Text> pieces) {
  static constexpr std::string_view kLineEnd = "\r\n";
  sending_ = std::move(pieces);
  buffers_.clear();
  size_t size = 0;
  for (const EventStream::Text& piece : sending_) size += piece->size();
  if (size > static_cast<size_t>(kWatcherSendBuffer) && !joining_) {
    SetSendBuffer(true);
  }
  if (chunked_) {
    chunkHead_ = Hex(size) + "\r\n";
    buffers_.push_back(asio::buffer(chunkHead_));
  }
  for (const EventStream::Text& piece : sending_) {
    buffers_.push_back(asio::buffer(*piece));
  }
  if (chunked_) buffers_.push_back(asio::buffer(kLineEnd));
  unsent_.emplace(buffers_);
  writing_ = true;
  SendPiece();
}

// Piece by piece, each with its own deadline: a watcher is dropped when a
// piece does not leave in time, not when a large text (the state and lines
// a page is sent on joining) takes longer than that to read.
void PanelServer::Sockets::Connection::SendPiece() {
  Deadline(kWriteTime);
  asio::async_write(
      socket_, beast::buffers_prefix(kWatcherPiece, *unsent_),
      [self = shared_from_this()](beast::error_code failure, size_t written) {
        self->unsent_->consume(written);
        if (!failure && !self->closed_ &&
            asio::buffer_size(*self->unsent_) > 0) {
          return self->SendPiece();
        }
        self->Written(failure);
      });
}

void PanelServer::Sockets::Connection::SetSendBuffer(bool joining) {
  joining_ = joining;
  beast::error_code ignored;
  socket_.set_option(asio::socket_base::send_buffer_size(
                         joining ? kJoinSendBuffer : kWatcherSendBuffer),
                     ignored);
}

void PanelServer::Sockets::Connection::Written(beast::error_code failure) {
  writing_ = false;
  // The head is written first; the events after it are what a watcher
  // gets on joining, or a large text.
  const bool joined = joining_ && !sending_.empty();
  unsent_.reset();
  buffers_.clear();
  sending_.clear();
  if (closed_) return;
  if (failure) return Close();
  if (joined) SetSendBuffer(false);
  // Waiting for the stream has no deadline.
  deadline_.expires_at(Clock::time_point::max());
  quiet_.expires_after(kQuietTime);
  quiet_.async_wait([self = shared_from_this()](beast::error_code cancelled) {
    if (cancelled || self->closed_ || self->writing_ ||
        self->quiet_.expiry() > Clock::now()) {
      return;
    }
    self->SendEvents({std::make_shared<const std::string>(":\n\n")});
  });
  Pump();
}

void PanelServer::Sockets::Connection::Close() {
  if (closed_) return;
  closed_ = true;
  if (watcher_) server_.stream_.Leave(*watcher_);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  deadline_.cancel();
  quiet_.cancel();
  server_.Ended(shared_from_this());
}

int PanelServer::Sockets::Bind(const std::string& address, int port,
                               std::string* why) {
  beast::error_code failure;
  tcp::resolver resolver(io_);
  const tcp::resolver::results_type found = resolver.resolve(
      address, std::to_string(port),
      tcp::resolver::passive | tcp::resolver::numeric_service, failure);
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : found) endpoints.push_back(entry.endpoint());
  // IPv4 first: the URL printed and the names the guard knows are its.
  std::stable_partition(
      endpoints.begin(), endpoints.end(),
      [](const tcp::endpoint& endpoint) { return endpoint.address().is_v4(); });
  for (const tcp::endpoint& endpoint : endpoints) {
    if (Listen(acceptor_, endpoint, &failure)) break;
  }
  if (!acceptor_.is_open()) {
    *why = "cannot listen on " + address + ":" + std::to_string(port);
    if (failure) *why += " (" + failure.message() + ")";
    return -1;
  }
  const tcp::endpoint bound = acceptor_.local_endpoint();
  guard_.port = bound.port();
  guard_.names = {"127.0.0.1", "localhost"};
  if (address != "127.0.0.1" && address != "localhost") {
    guard_.names.push_back(address);
  }
  reachable_ = address;
  if (bound.address().is_unspecified()) {
    // Every address of this machine: a client names the one it reached
    // (the guard takes that), or the machine's own name.
    const std::string hostName = asio::ip::host_name(failure);
    if (!failure && !hostName.empty()) guard_.names.push_back(hostName);
    reachable_ = OutwardAddress(io_);
  } else if (bound.address().is_v6()) {
    reachable_ = "[" + bound.address().to_string() + "]";
  }
  return guard_.port;
}

void PanelServer::Sockets::Serve() {
  // Called on the session's thread: a wake-up is posted, at most one at a
  // time, and the session goes on at once.
  stream_.OnChange([this] {
    if (!woken_.exchange(true)) asio::post(io_, [this] { WakeWatchers(); });
  });
  // The socket listens already (Bind): connections wait until taken.
  Accept();
  thread_ = std::thread([this] { Run(); });
}

void PanelServer::Sockets::Stop() {
  if (!thread_.joinable()) return;
  stream_.OnChange(nullptr);
  stream_.Close();
  asio::post(io_, [this] { Shut(); });
  thread_.join();
  inputs_.join();
}

PanelServer::PanelServer(LiveSession& session, EventStream& stream)
    : sockets_(std::make_unique<Sockets>(session, stream)) {}

PanelServer::~PanelServer() { Stop(); }

int PanelServer::Bind(const std::string& address, int port, std::string* why) {
  return sockets_->Bind(address, port, why);
}

void PanelServer::Serve() { sockets_->Serve(); }

void PanelServer::Stop() { sockets_->Stop(); }

const std::string& PanelServer::Token() const { return sockets_->Token(); }

void PanelServer::UseToken(const std::string& token) {
  sockets_->UseToken(token);
}

std::string PanelServer::Url() const {
  return "http://" + sockets_->Reachable() + ":" +
         std::to_string(sockets_->Port()) + "/?token=" + sockets_->Token();
}

}  // namespace standin::serve
