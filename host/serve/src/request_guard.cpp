#include "serve/request_guard.h"

#include <cctype>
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

// Host names are the same in any case; a browser writes them in small
// letters whatever the user typed.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int RequestGuard::Refusal(const std::string& givenToken,
                          const std::string& host, const std::string& origin,
                          const std::string& arrivedAt) const {
  constexpr int kForbidden = 403;
  if (token.empty() || !SameText(givenToken, token)) return kForbidden;
  std::vector<std::string> known = names;
  if (!arrivedAt.empty()) known.push_back(arrivedAt);
  bool hostKnown = false;
  bool originKnown = origin.empty();
  for (const std::string& name : known) {
    const std::string withPort = name + ":" + std::to_string(port);
    hostKnown = hostKnown || SameName(host, withPort);
    originKnown = originKnown || SameName(origin, "http://" + withPort);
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
