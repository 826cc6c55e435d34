#include "standin/aircraft_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "standin/aircraft_run.h"
#include "standin/host.h"
#include "standin/panel.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "standin/untrusted_file.h"

namespace standin {

namespace {

using Severity = CheckFinding::Severity;

constexpr Tag kPlugin = MakeTag("plug");
constexpr Tag kWhen = MakeTag("when");
constexpr Tag kRadio = MakeTag("radi");
constexpr Tag kClick = MakeTag("clik");
constexpr Tag kPartCount = MakeTag("numP");
constexpr Tag kParts = MakeTag("Part");

constexpr char kPartList[] = "modules\\pc\\KeyMoves.txt";
constexpr char kNoSound[] = "NULL";
constexpr int kItemsPerPart = 7;
// The radio kinds the host keeps: COM, transponder, ADF.
const std::set<int> kRadioKinds = {1, 8, 64};

std::string Lower(std::string text) {
  for (char& c : text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // An all-blank text has no first character to keep, and substr would throw when given npos.
  if (first == std::string::npos) return "";
  // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
  // Blanks inside the text stay.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> Number(const StreamItem& item) {
  if (item.kind == StreamItem::Kind::kTag) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(item.text.c_str(), &end);
  // strtod leaves end at the first character it could not use, so "12x" is refused. Empty text
  // needs its own test, since there end already points at the terminator.
  if (item.text.empty() || *end != '\0') return std::nullopt;
  return value;
}

// Same rule as Number, but in base 10 and without fractions: "8.0" stops at the point and gives
// nothing.
std::optional<long> WholeNumber(const StreamItem& item) {
  if (item.kind == StreamItem::Kind::kTag) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(item.text.c_str(), &end, 10);
  if (item.text.empty() || *end != '\0') return std::nullopt;
  return value;
}

// One directive of the definition outside object blocks, as written.
struct Directive {
  Tag tag;
  int line;
  std::vector<StreamItem> items;
  bool timed;
  double at;  // the time of the <when> it follows
};

class Checker {
 public:
  // The run gets a log stream that is never read, because the findings come from the host's report
  // sink and not from the log.
  Checker(const std::string& path, const std::string& moduleFolder)
      : path_(path), host_(moduleFolder), run_(host_, discardedLog_) {}

  CheckReport Check() {
    std::string why;
    const std::optional<std::string> text =
        ReadUntrustedFile(path_, kDefinitionFile, &why);
    if (!text) {
      Add(Severity::kError, path_ + ":1", why);
      // The report is a member, so it is moved out explicitly. That empties it, which makes a
      // Checker good for one Check only.
      return std::move(report_);
    }
    // Must come before the load: Note looks up plugLines_ for reports that name no place. A failed
    // scan skips the checks built on it, but the load still runs and reports the cause.
    const bool scanned = ScanDefinition(*text);
    // Set before the load so that reports made while plug-ins start are caught, and kept through
    // Shutdown so that reports made while they are taken down are caught too.
    host_.SetReportSink([this](const std::string& report) { Note(report); });
    std::string error;
    loaded_ = run_.Load(path_, &error);
    if (!loaded_) AddLocated(Severity::kError, error);

    // Radios and the part list are checked from text, so they are worth checking even after a
    // failed load. Clicks need the gauges that a complete load creates.
    if (scanned) {
      CheckRadios();
      if (loaded_) CheckClicks();
      if (plugLines_.count("keyanim")) CheckPartList();
    }
    // Runs after a failed load as well, so plug-ins that did start are still killed before their
    // memory is counted.
    run_.Shutdown();
    // The sink writes to report_ and seen_, which are declared after host_ and so destroyed before
    // it. Clearing it keeps a late report from reaching members that are gone.
    host_.SetReportSink(nullptr);
    if (host_.Memory().LiveBlocks() > 0) {
      Add(Severity::kError, path_ + ":1",
          "the plug-ins still hold " +
              std::to_string(host_.Memory().LiveBlocks()) +
              " host memory block(s) after shutdown");
    }
    return std::move(report_);
  }

 private:
  void Add(Severity severity, const std::string& where,
           const std::string& message) {
    // One finding per place and message, however often it came.
    if (!seen_.insert({where, message}).second) return;
    report_.findings.push_back({severity, where, message});
  }

  // A report of the host, "error: TEXT" or "warning: TEXT". Most name their
  // place; those that do not (a bitmap or a part list a plug-in could not
  // have) are charged to the <plug> of the plug-in that asked.
  void Note(const std::string& report) {
    const bool isError = report.rfind("error: ", 0) == 0;
    // Drops the prefix up to and including the first ": ", so "warning: no bitmap" becomes "no
    // bitmap".
    const std::string text = report.substr(report.find(": ") + 2);
    AddLocated(isError ? Severity::kError : Severity::kWarning, text);
  }

  void AddLocated(Severity severity, const std::string& text) {
    // "file:line" or, past the last item, "file:end".
    static const std::regex located(R"(^(.*?)([^ ]+:([0-9]+|end)): (.*)$)");
    std::smatch match;
    // Group 1 is the text before the place, group 2 the place and group 4 the rest. "cannot read
    // panel.txt:12: bad tag" becomes the message "cannot read bad tag" at panel.txt:12.
    if (std::regex_match(text, match, located)) {
      Add(severity, match[2], match[1].str() + match[4].str());
      return;
    }
    const std::string calling = host_.CurrentOrigin().plugin;
    const auto plug = plugLines_.find(ModuleKey(calling));
    const int line = plug == plugLines_.end() ? 1 : plug->second;
    const std::string who = calling.empty() ? "" : calling + ": ";
    Add(severity, path_ + ":" + std::to_string(line), who + text);
  }

  std::string At(int line) const { return path_ + ":" + std::to_string(line); }

  // The definition's directives outside object blocks, with the time each
  // takes effect, and its object blocks' nesting. False when the text does
  // not split into items; the load reports that.
  bool ScanDefinition(const std::string& text) {
    TextStream stream(path_, text);
    if (!stream.Error().empty()) return false;
    std::vector<int> openBlocks;
    bool timed = false;
    double at = 0;
    while (!stream.AtEnd()) {
      // The line is read before NextTag, which moves the stream past the tag.
      const int line = stream.Peek()->line;
      const std::optional<Tag> tag = stream.NextTag();
      if (!tag) {
        // Loose items in front of a tag are taken and dropped so that the loop moves on.
        stream.TakeItemsToNextTag();
        continue;
      }
      if (*tag == kBeginBlock) {
        openBlocks.push_back(line);
        continue;
      }
      if (*tag == kEndBlock) {
        // An end without a matching begin is ignored, so the nesting never drops below zero and
        // later directives still count as outside.
        if (!openBlocks.empty()) openBlocks.pop_back();
        continue;
      }
      // Items are taken before the nesting test so that those of an object's own tags are consumed
      // too.
      std::vector<StreamItem> items = stream.TakeItemsToNextTag();
      if (!openBlocks.empty()) continue;  // an object's own tags
      if (*tag == kWhen) {
        // A <when> without a readable number keeps the previous time.
        if (!items.empty() && Number(items[0])) at = *Number(items[0]);
        timed = true;
        continue;
      }
      if (*tag == kPlugin && !items.empty()) {
        // emplace keeps the first line if a plug-in is named twice, so reports point at its first
        // <plug>.
        plugLines_.emplace(ModuleKey(items[0].text), line);
      }
      directives_.push_back({*tag, line, std::move(items), timed, at});
    }
    return true;
  }

  void CheckRadios() {
    for (const Directive& directive : directives_) {
      if (directive.tag != kRadio || directive.items.empty()) continue;
      const std::optional<long> kind = WholeNumber(directive.items[0]);
      // A kind that is not a whole number is passed over here; this check judges only numbers,
      // such as 2, which is not in the set.
      if (!kind || kRadioKinds.count(static_cast<int>(*kind))) continue;
      Add(Severity::kError, At(directive.line),
          "<radi> radio kind " + directive.items[0].text +
              " is none the host knows (1 COM, 8 transponder, 64 ADF)");
    }
  }

  // The gauge a click of a type reaches: the first gauge object of it.
  HostObject* GaugeOfType(const std::string& typeText) {
    const std::optional<Tag> type = TagFromText(typeText);
    if (!type) return nullptr;
    // Finds the plug-in registered for the gauge type, then the first object made by it. Comparing
    // the plug-in pointers ties the two together.
    const LoadedPlugin* plugin = host_.RegisteredFor(tags::kGauge, *type);
    if (!plugin) return nullptr;
    for (const auto& record : host_.Objects()) {
      if (!record->destroyed && !record->isWorldObject &&
          record->plugin == plugin) {
        // The pointer belongs to the host's object record, so it must not be kept past Shutdown,
        // which destroys the objects.
        return &record->abi;
      }
    }
    return nullptr;
  }

  void CheckClicks() {
    for (const Directive& directive : directives_) {
      // A <clik> needs a type, an x and a y; shorter ones are passed over here.
      if (directive.tag != kClick || directive.items.size() < 3) continue;
      const std::string& type = directive.items[0].text;
      HostObject* gauge = GaugeOfType(type);
      if (!gauge) {
        Add(Severity::kError, At(directive.line),
            "<clik> on " + type + ": this aircraft has no gage/" + type +
                " gauge");
        continue;
      }
      const std::optional<long> x = WholeNumber(directive.items[1]);
      const std::optional<long> y = WholeNumber(directive.items[2]);
      const Surface* surface = host_.GaugeSurface(gauge);
      if (!x || !y || !surface) continue;
      // Coordinates count from 0, so on a 100 x 50 gauge x may be 0 to 99 and y 0 to 49. A click
      // at (100, 10) is one pixel too far and gets a warning.
      if (*x < 0 || *y < 0 || *x >= surface->Width() ||
          *y >= surface->Height()) {
        Add(Severity::kWarning, At(directive.line),
            "<clik> at (" + std::to_string(*x) + ", " + std::to_string(*y) +
                ") is outside the " + type + " gauge (" +
                std::to_string(surface->Width()) + " x " +
                std::to_string(surface->Height()) + " pixels)");
      }
    }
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
    if (!stream.Error().empty()) return;  // so has this
    auto at = [&](int line) { return path + ":" + std::to_string(line); };
    std::optional<long> count;
    int countLine = 1;
    while (!stream.AtEnd()) {
      const int line = stream.Peek()->line;
      const std::optional<Tag> tag = stream.NextTag();
      std::vector<StreamItem> items = stream.TakeItemsToNextTag();
      if (tag == kPartCount) {
        // A <numP> without a readable number clears an earlier count, so a following <Part> is
        // treated as having none.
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
        // With <numP> 3 and 20 items, 20 differs from 3 * 7 = 21 and an error is added. The check
        // then goes on with the smaller of 3 and 20 / 7 = 2, so only complete entries are looked
        // at.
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

  // The caller must see to it that items holds at least parts * kItemsPerPart items, as the
  // entries are indexed without a further test. A negative count checks nothing.
  template <typename At>
  void CheckParts(const std::vector<StreamItem>& items, long parts, At at,
                  int countLine) {
    const std::string& aircraft = host_.UserAircraftName();
    bool anyOfThisAircraft = false;
    for (long part = 0; part < parts; ++part) {
      // Points at the first of the part's seven items. The checks use item 0 as the aircraft name,
      // item 2 to name the part in messages and item 6 as the sound.
      const StreamItem* entry = &items[part * kItemsPerPart];
      const std::string& name = entry[0].text;
      if (name == aircraft) {
        // Only an exact match counts. A near miss gets its own warning below and still leaves the
        // final "no part belongs" warning due.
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
      // With an error code the file test does not throw; a path that cannot be examined simply
      // counts as not readable.
      std::error_code failure;
      if (sound != kNoSound && !std::filesystem::is_regular_file(
                                   host_.ResolvePath(sound), failure)) {
        Add(Severity::kWarning, at(entry[6].line),
            "part \"" + entry[2].text + "\": the sound \"" + sound +
                "\" cannot be read");
      }
    }
    // An empty list gives no warning. The warning is placed at <numP> because it concerns the list
    // as a whole.
    if (parts > 0 && !anyOfThisAircraft) {
      Add(Severity::kWarning, at(countLine),
          "no part belongs to this aircraft (\"" + aircraft +
              "\"): its keys move nothing");
    }
  }

  std::string path_;
  std::ostringstream discardedLog_;
  // Declared, like the log, before run_, which is constructed from both; members are destroyed in
  // reverse order, so both outlive it.
  StandInHost host_;
  AircraftRun run_;
  bool loaded_ = false;
  CheckReport report_;
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<Directive> directives_;
  // Maps a module key to the line of its first <plug>.
  std::map<std::string, int> plugLines_;
};

}  // namespace

size_t CheckReport::Count(CheckFinding::Severity severity) const {
  return static_cast<size_t>(std::count_if(
      findings.begin(), findings.end(),
      [&](const CheckFinding& f) { return f.severity == severity; }));
}

// Any error gives 1. Warnings alone give 1 only when strict is set, otherwise 0.
int CheckReport::ExitStatus(bool strict) const {
  if (Count(Severity::kError) > 0) return 1;
  return strict && Count(Severity::kWarning) > 0 ? 1 : 0;
}

CheckReport CheckAircraft(const std::string& path,
                          const std::string& moduleFolder) {
  return Checker(path, moduleFolder).Check();
}

std::string FindingText(const CheckFinding& finding) {
  // Gives "file:12: error: text", with the place in front as in the located reports that
  // AddLocated splits.
  return finding.where +
         (finding.severity == Severity::kError ? ": error: " : ": warning: ") +
         finding.message;
}

}  // namespace standin
