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
  // Host names the Host header may give, with the port: 127.0.0.1,
  // localhost and the address bound to.
  std::vector<std::string> names;

  // 0 when the request may go on, else the status to refuse it with (403).
  // `origin` is "" when the request has none.
  int Refusal(const std::string& givenToken, const std::string& host,
              const std::string& origin) const;
};

// A token of 128 random bits as 32 hex digits.
std::string NewToken();

}  // namespace standin::serve
