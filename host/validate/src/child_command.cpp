#include "validate/child_command.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace validate {

namespace {

constexpr const char* kResult = "--child-result";
constexpr const char* kChecks = "--child-checks";
constexpr const char* kFailed = "--child-failed";
constexpr const char* kName = "--child-name";
constexpr const char* kPlugin = "--child-plugin";
constexpr const char* kData = "--data";
constexpr const char* kSeed = "--seed";

// Check names hold no comma.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ",";
    text += item;
  }
  return text;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos;
       start = comma + 1) {
    items.push_back(text.substr(start, comma - start));
  }
  items.push_back(text.substr(start));
  return items;
}

bool ParseSeed(const std::string& text, unsigned* seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > 0xFFFFFFFFull) return false;
  *seed = static_cast<unsigned>(value);
  return true;
}

}  // namespace

std::vector<std::string> WriteChildCommand(const ChildCommandLine& command) {
  std::vector<std::string> args = {kResult, command.resultFile, kChecks,
                                   Joined(command.checks)};
  if (!command.failedBefore.empty()) {
    args.push_back(kFailed);
    args.push_back(Joined(command.failedBefore));
  }
  for (const std::string& arg :
       {std::string(kName), command.target.name, std::string(kData),
        command.settings.dataFolder, std::string(kSeed),
        std::to_string(command.settings.seed), std::string(kPlugin),
        command.target.path}) {
    args.push_back(arg);
  }
  return args;
}

bool IsChildCommand(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front() == kResult;
}

bool ParseChildCommand(const std::vector<std::string>& arguments,
                       ChildCommandLine* command, std::string* why) {
  *command = ChildCommandLine();
  bool hasResult = false, hasChecks = false, hasName = false, hasData = false,
       hasSeed = false, hasPlugin = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (i + 1 == arguments.size()) {
      *why = word + " without its value";
      return false;
    }
    const std::string& value = arguments[++i];
    if (word == kResult) {
      command->resultFile = value;
      hasResult = true;
    } else if (word == kChecks) {
      command->checks = Split(value);
      hasChecks = true;
    } else if (word == kFailed) {
      command->failedBefore = Split(value);
    } else if (word == kName) {
      command->target.name = value;
      hasName = true;
    } else if (word == kPlugin) {
      command->target.path = value;
      hasPlugin = true;
    } else if (word == kData) {
      command->settings.dataFolder = value;
      hasData = true;
    } else if (word == kSeed) {
      if (!ParseSeed(value, &command->settings.seed)) {
        *why = "--seed " + value + " is not a seed";
        return false;
      }
      hasSeed = true;
    } else {
      *why = "unknown argument " + word;
      return false;
    }
  }
  for (const auto& [present, what] :
       {std::pair<bool, const char*>{hasResult, kResult},
        {hasChecks, kChecks},
        {hasName, kName},
        {hasData, kData},
        {hasSeed, kSeed},
        {hasPlugin, kPlugin}}) {
    if (!present) {
      *why = std::string("no ") + what;
      return false;
    }
  }
  return true;
}

}  // namespace validate
