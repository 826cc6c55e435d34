// Who may use the panel: a request carries the token of the printed URL,
// names this server in its Host header (a name another site resolves to
// this machine does not pass) and, when a browser says where the page that
// sends it came from, comes from the panel's own page.
#pragma once

#include <string>
#include <vector>

namespace standin::serve {

struct RequestGuard {
  std::string token;
  int port = 0;
  // Host names the Host header may give, without the port: 127.0.0.1,
  // localhost, the address bound to and, when bound to every address, this
  // machine's host name. Compared without regard to case.
  std::vector<std::string> names;

  // 0 when the request may go on, else the status to refuse it with (403).
  // `origin` is "" when the request has none. `arrivedAt` is the address of
  // this machine the connection reached, as a Host header writes it
  // ("192.0.2.2", "[::1]"), or "": a client may name the server by it.
  int Refusal(const std::string& givenToken, const std::string& host,
              const std::string& origin, const std::string& arrivedAt) const;
};

// A token of 128 random bits as 32 hex digits.
std::string NewToken();

}  // namespace standin::serve
