#include "validate/child_log.h"

#include <fstream>
#include <sstream>

namespace standin::validate {

ChildLog ReadChildLog(std::istream& lines) {
  ChildLog log;
  std::string line;
  std::vector<std::string> details, missing;
  std::string crashWhat, crashCall;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // A line without a blank is all word, so a bare "end" gives an empty rest.
    const std::string rest =
        space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "begin") {
      log.begun = rest;
      log.phase.clear();
      details.clear();
      missing.clear();
      ++log.begins;
    } else if (word == "phase") {
      log.phase = rest;
    } else if (word == "detail") {
      details.push_back(rest);
    } else if (word == "missing") {
      missing.push_back(rest);
    } else if (word == "crash") {
      crashWhat = rest;
    } else if (word == "call") {
      crashCall = rest;
    } else if (word == "end") {
      std::istringstream fields(rest);
      CheckResult result;
      std::string verdict;
      fields >> result.check >> verdict >> result.seconds;
      // An "end" line without fields takes the name from the last "begin"; its empty verdict is
      // then judged below.
      if (result.check.empty()) result.check = log.begun;
      result.details = details;
      result.missingFiles = missing;
      if (!VerdictFromText(verdict, &result.verdict)) {
        // Not a verdict to pass over: the child and the parent disagree.
        result.verdict = Verdict::kFail;
        // Put first because the reports show the first detail beside the verdict.
        result.details.insert(result.details.begin(),
                              "the check process ended it with a verdict "
                              "this validator does not know: \"" +
                                  line + "\"");
      }
      details.clear();
      missing.clear();
      log.finished.push_back(result);
      log.begun.clear();
    }
  }
  if (!crashWhat.empty()) {
    log.crash = crashWhat + (crashCall.empty() ? "" : " during " + crashCall);
  }
  return log;
}

ErrorTail ReadErrorTail(const std::string& path, size_t lines) {
  ErrorTail tail;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return tail;
  const std::streamoff size = file.tellg();
  const std::streamoff start =
      size > static_cast<std::streamoff>(kErrorTailBytes)
          ? size - static_cast<std::streamoff>(kErrorTailBytes)
          : 0;
  file.seekg(start);
  std::string bytes(kErrorTailBytes, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read early; gcount tells how much really arrived.
  bytes.resize(static_cast<size_t>(file.gcount()));
  tail.bytesRead = bytes.size();
  // A line cut by the start of the tail is not quoted.
  size_t from = 0;
  if (start > 0) {
    const size_t lineEnd = bytes.find('\n');
    from = lineEnd == std::string::npos ? bytes.size() : lineEnd + 1;
  }
  std::istringstream text(bytes.substr(from));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    tail.lines.push_back(line);
    // Dropping the oldest line at each overflow leaves the last `lines` ones, in order.
    if (tail.lines.size() > lines) tail.lines.erase(tail.lines.begin());
  }
  return tail;
}

}  // namespace standin::validate
