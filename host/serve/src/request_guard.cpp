#include "serve/request_guard.h"

#include <random>

namespace standin::serve {

namespace {

// Compared in time that depends on the length only, so that the time taken
// does not tell how much of a guess was right.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

int RequestGuard::Refusal(const std::string& givenToken,
                          const std::string& host,
                          const std::string& origin) const {
  constexpr int kForbidden = 403;
  if (token.empty() || !SameText(givenToken, token)) return kForbidden;
  bool hostKnown = false;
  bool originKnown = origin.empty();
  for (const std::string& name : names) {
    const std::string withPort = name + ":" + std::to_string(port);
    hostKnown = hostKnown || host == withPort;
    originKnown = originKnown || origin == "http://" + withPort;
  }
  return hostKnown && originKnown ? 0 : kForbidden;
}

std::string NewToken() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned word = random();
    for (int shift = 0; shift < 16; shift += 4) {
      token += kHex[(word >> shift) & 15];
    }
  }
  return token;
}

}  // namespace standin::serve
