#include "definition/aircraft_check.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "definition/aircraft_run.h"
#include "standin/host.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

constexpr Tag kPartCount = MakeTag("numP");
constexpr Tag kParts = MakeTag("Part");

constexpr char kPartList[] = "modules\\pc\\KeyMoves.txt";
constexpr char kNoSound[] = "NULL";
constexpr int kItemsPerPart = 7;

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<long> WholeNumber(const StreamItem& item) {
  if (item.kind == StreamItem::Kind::kTag) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(item.text.c_str(), &end, 10);
  if (item.text.empty() || *end != '\0') return std::nullopt;
  return value;
}

// The definition is loaded as a run loads it, through the same directive
// readers, with every report the load makes taken as a finding; then what
// only a check looks at: keyanim's part list, and memory left after the
// plug-ins are shut down.
class Checker {
 public:
  Checker(const std::string& path, const std::string& moduleFolder)
      : path_(path), host_(moduleFolder), run_(host_, discardedLog_) {}

  CheckReport Check() {
    // Nothing here reads the call log, and a part list's count can make
    // keyanim call the host millions of times.
    host_.SetRecordingCalls(false);
    host_.SetReportSink([this](const Report& report, uint64_t repeats) {
      if (repeats == 1) Note(report);
    });
    std::string error;
    run_.Load(path_, &error);
    if (run_.PluginLine("keyanim") > 0) CheckPartList();
    run_.Shutdown();
    host_.SetReportSink(nullptr);
    if (host_.Memory().LiveBlocks() > 0) {
      Add(Severity::kError, {path_},
          "the plug-ins still hold " +
              std::to_string(host_.Memory().LiveBlocks()) +
              " host memory block(s) after shutdown");
    }
    InLineOrder();
    return std::move(report_);
  }

 private:
  void Add(Severity severity, const SourcePlace& place,
           const std::string& message) {
    const std::string where = place.Text();
    // One finding per place and message, however often it came.
    if (!seen_.insert({where, message}).second) return;
    report_.findings.push_back({severity, where, message, place});
  }

  // The definition's findings first, then each other file's in the order
  // the files came up; within a file by line, a finding at the end of the
  // file after the lines, one about the file as a whole last.
  void InLineOrder() {
    std::map<std::string, size_t> fileRank = {{path_, 0}};
    for (const CheckFinding& finding : report_.findings) {
      fileRank.emplace(finding.place.file, fileRank.size());
    }
    auto key = [&](const CheckFinding& finding) {
      const SourcePlace& place = finding.place;
      const int line = place.line > 0 ? place.line
                       : place.atEnd  ? INT_MAX - 1
                                      : INT_MAX;
      return std::make_pair(fileRank[place.file], line);
    };
    std::stable_sort(report_.findings.begin(), report_.findings.end(),
                     [&](const CheckFinding& a, const CheckFinding& b) {
                       return key(a) < key(b);
                     });
  }

  // A report of the load. One without a place (a bitmap or a part list a
  // plug-in could not have, asked for later) is charged to the <plug> of
  // the plug-in that asked.
  void Note(const Report& report) {
    if (!report.where.Empty()) {
      Add(report.severity, report.where, report.text);
      return;
    }
    const int line = std::max(1, run_.PluginLine(report.plugin));
    const std::string who = report.plugin.empty() ? "" : report.plugin + ": ";
    Add(report.severity, {path_, line}, who + report.text);
  }

  // keyanim's part list, as keyanim reads it: <numP> N, then <Part> with N
  // entries of seven items.
  void CheckPartList() {
    const std::string path = host_.ResolvePath(kPartList);
    std::string why;
    const std::optional<std::string> text =
        ReadUntrustedFile(path, kStreamFile, &why);
    if (!text) return;  // the load has said so
    TextStream stream(path, *text);
    if (!stream.Faults().empty()) return;  // so has this
    auto at = [&](int line) { return SourcePlace{path, line}; };
    std::optional<long> count;
    int countLine = 1;
    while (!stream.AtEnd()) {
      const int line = stream.Peek()->line;
      const std::optional<Tag> tag = stream.NextTag();
      std::vector<StreamItem> items = stream.TakeItemsToNextTag();
      if (tag == kPartCount) {
        count = items.empty() ? std::nullopt : WholeNumber(items[0]);
        countLine = line;
      } else if (tag == kParts) {
        if (!count) {
          Add(Severity::kError, at(line),
              "<Part> before <numP>: keyanim reads no entries");
          continue;
        }
        const long announced = *count;
        const long held = static_cast<long>(items.size());
        if (held != announced * kItemsPerPart) {
          Add(Severity::kError, at(line),
              "<numP> announces " + std::to_string(announced) +
                  " part(s), but <Part> holds " + std::to_string(held) +
                  " item(s), " + std::to_string(kItemsPerPart) + " per part");
        }
        CheckParts(items, std::min(announced, held / kItemsPerPart), at,
                   countLine);
      }
    }
  }

  template <typename At>
  void CheckParts(const std::vector<StreamItem>& items, long parts, At at,
                  int countLine) {
    const std::string& aircraft = host_.UserAircraftName();
    bool anyOfThisAircraft = false;
    for (long part = 0; part < parts; ++part) {
      const StreamItem* entry = &items[part * kItemsPerPart];
      const std::string& name = entry[0].text;
      if (name == aircraft) {
        anyOfThisAircraft = true;
      } else if (Lower(Trimmed(name)) == Lower(Trimmed(aircraft))) {
        // Entries for other aircraft are fine (one list serves every
        // aircraft); one that misses this one by letter case or blanks
        // never moves.
        Add(Severity::kWarning, at(entry[0].line),
            "part \"" + entry[2].text + "\" belongs to \"" + name +
                "\", not to this aircraft \"" + aircraft +
                "\" (names match exactly): it never moves");
      }
      const std::string& sound = entry[6].text;
      std::error_code failure;
      if (sound != kNoSound && !std::filesystem::is_regular_file(
                                   host_.ResolvePath(sound), failure)) {
        Add(Severity::kWarning, at(entry[6].line),
            "part \"" + entry[2].text + "\": the sound \"" + sound +
                "\" cannot be read");
      }
    }
    if (parts > 0 && !anyOfThisAircraft) {
      Add(Severity::kWarning, at(countLine),
          "no part belongs to this aircraft (\"" + aircraft +
              "\"): its keys move nothing");
    }
  }

  std::string path_;
  std::ostringstream discardedLog_;
  StandInHost host_;
  AircraftRun run_;
  CheckReport report_;
  std::set<std::pair<std::string, std::string>> seen_;
};

}  // namespace

size_t CheckReport::Count(Severity severity) const {
  return static_cast<size_t>(std::count_if(
      findings.begin(), findings.end(),
      [&](const CheckFinding& f) { return f.severity == severity; }));
}

int CheckReport::ExitStatus(bool strict) const {
  if (Count(Severity::kError) > 0) return 1;
  return strict && Count(Severity::kWarning) > 0 ? 1 : 0;
}

CheckReport CheckAircraft(const std::string& path,
                          const std::string& moduleFolder) {
  return Checker(path, moduleFolder).Check();
}

std::string FindingText(const CheckFinding& finding) {
  return finding.where +
         (finding.severity == Severity::kError ? ": error: " : ": warning: ") +
         finding.message;
}

}  // namespace standin
