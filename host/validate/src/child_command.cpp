#include "validate/child_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>

namespace standin::validate {

namespace {

constexpr const char* kResult = "--child-result";
constexpr const char* kChecks = "--child-checks";
constexpr const char* kFailed = "--child-failed";
constexpr const char* kName = "--child-name";
constexpr const char* kPlugin = "--child-plugin";
constexpr const char* kData = "--data";
constexpr const char* kSeed = "--seed";

// Check names hold no comma.
std::string CommaSeparated(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ",";
    text += item;
  }
  return text;
}

// Empty text gives no items, so an empty list survives the round trip; without the early return it
// would come back as one empty name. "ab,cd" yields "ab" from position 0, then "cd" from position
// 3, and "a," ends with an empty item.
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
  // Testing for digits first matters because strtoull also accepts leading spaces and a sign, and
  // would turn "-1" into a huge number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // reject a good seed.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // 4294967295 is the largest seed accepted; 4294967296 is refused and the caller's seed is left
  // as it was.
  if (errno == ERANGE || value > 0xFFFFFFFFull) return false;
  *seed = static_cast<unsigned>(value);
  return true;
}

}  // namespace

std::vector<std::string> WriteChildCommand(const ChildCommandLine& command) {
  std::vector<std::string> args = {kResult, command.resultFile, kChecks,
                                   CommaSeparated(command.checks)};
  // The option is left out when the list is empty, which is why the parser's table marks it as not
  // required.
  if (!command.failedBefore.empty()) {
    args.push_back(kFailed);
    args.push_back(CommaSeparated(command.failedBefore));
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

// The command is reset first, so absent optional fields keep their defaults. On failure it may be
// partly filled, and only the reason should be used.
bool ParseChildCommand(const std::vector<std::string>& arguments,
                       ChildCommandLine* command, std::string* why) {
  *command = ChildCommandLine();
  struct Field {
    const char* option;
    std::function<bool(const std::string&)> take;  // false: not its value
    bool required;
  };
  auto text = [](std::string& field) {
    // The inner lambda refers to the field of the caller's command, not to the parameter of the
    // outer one, so it stays valid after the outer lambda returns.
    return [&field](const std::string& value) {
      field = value;
      return true;
    };
  };
  auto list = [](std::vector<std::string>& field) {
    return [&field](const std::string& value) {
      field = Split(value);
      return true;
    };
  };
  const Field fields[] = {
      {kResult, text(command->resultFile), true},
      {kChecks, list(command->checks), true},
      {kFailed, list(command->failedBefore), false},
      {kName, text(command->target.name), true},
      {kData, text(command->settings.dataFolder), true},
      {kSeed,
       [&](const std::string& value) {
         return ParseSeed(value, &command->settings.seed);
       },
       true},
      {kPlugin, text(command->target.path), true},
  };
  std::set<std::string> given;
  // Words are read in pairs, so a value that looks like an option is still taken as a value. If an
  // option is repeated, the later value wins.
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& word = arguments[i];
    const Field* field =
        std::find_if(std::begin(fields), std::end(fields),
                     [&](const Field& f) { return word == f.option; });
    if (field == std::end(fields)) {
      *why = "unknown argument " + word;
      return false;
    }
    if (i + 1 == arguments.size()) {
      *why = word + " without its value";
      return false;
    }
    if (!field->take(arguments[i + 1])) {
      *why = word + " " + arguments[i + 1] + " is not a value it takes";
      return false;
    }
    given.insert(word);
  }
  // Missing options are looked for in table order, so the reason names the first one absent.
  for (const Field& field : fields) {
    if (field.required && !given.count(field.option)) {
      *why = std::string("no ") + field.option;
      return false;
    }
  }
  return true;
}

}  // namespace standin::validate
