// Who the panel's guard lets through: the token, a Host naming this server
// (the address the client reached, for a server on every address) and the
// panel's own page as Origin; every other name is refused, so a site whose
// name leads to this machine cannot use the panel.
#include "serve/request_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using standin::serve::RequestGuard;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The guard of a server on every address, port 41233, on a machine named
// Workstation.
RequestGuard EveryAddress() {
  RequestGuard guard;
  guard.token = kToken;
  guard.port = 41233;
  guard.names = {"127.0.0.1", "localhost", "0.0.0.0", "Workstation"};
  return guard;
}

TEST(RequestGuardTest, TakesTheNamesOfThisServerAndNoOther) {
  struct Case {
    const char* name;
    std::string token;
    const char* host;
    const char* origin;
    const char* arrivedAt;
    int refusal;
  };
  const Case cases[] = {
      {"loopback", kToken, "127.0.0.1:41233", "", "127.0.0.1", 0},
      {"localhost", kToken, "localhost:41233", "", "127.0.0.1", 0},
      {"the address the client reached", kToken, "192.0.2.2:41233", "",
       "192.0.2.2", 0},
      {"its page as origin", kToken, "192.0.2.2:41233",
       "http://192.0.2.2:41233", "192.0.2.2", 0},
      {"the machine's name, in any case", kToken, "workstation:41233", "",
       "192.0.2.2", 0},
      {"an IPv6 address reached", kToken, "[2001:db8::2]:41233", "",
       "[2001:db8::2]", 0},
      {"no token", "", "192.0.2.2:41233", "", "192.0.2.2", 403},
      {"a token cut short", std::string(kToken).substr(0, 31),
       "127.0.0.1:41233", "", "127.0.0.1", 403},
      {"an address not reached", kToken, "192.0.2.3:41233", "", "192.0.2.2",
       403},
      {"another site's name for this machine", kToken, "panel.example:41233",
       "", "192.0.2.2", 403},
      {"a name ending in one of ours", kToken, "evil127.0.0.1:41233", "",
       "127.0.0.1", 403},
      {"another port", kToken, "192.0.2.2:41234", "", "192.0.2.2", 403},
      {"no port", kToken, "192.0.2.2", "", "192.0.2.2", 403},
      {"a port with more after it", kToken, "192.0.2.2:41233.example", "",
       "192.0.2.2", 403},
      {"no Host", kToken, "", "", "192.0.2.2", 403},
      {"the address unknown", kToken, "192.0.2.2:41233", "", "", 403},
      {"another site's page", kToken, "192.0.2.2:41233", "http://panel.example",
       "192.0.2.2", 403},
      {"a page from a file", kToken, "127.0.0.1:41233", "null", "127.0.0.1",
       403},
  };
  const RequestGuard guard = EveryAddress();
  for (const Case& c : cases) {
    EXPECT_EQ(guard.Refusal(c.token, c.host, c.origin, c.arrivedAt), c.refusal)
        << c.name;
  }
}

TEST(RequestGuardTest, AServerWithoutATokenLetsNoneThrough) {
  RequestGuard guard = EveryAddress();
  guard.token.clear();
  EXPECT_EQ(guard.Refusal("", "127.0.0.1:41233", "", "127.0.0.1"), 403);
}

}  // namespace
