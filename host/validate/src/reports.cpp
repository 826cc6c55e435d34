/*
 * Writes the validation results as plain text, JSON or JUnit XML, and recognises the last two
 * again when they are read from disk. The three writers share the same path: verdicts are tallied
 * per plug-in in a Counts, the tallies are added up overall, and detail lines lose their trailing
 * blanks. They differ in how plug-in text is made harmless to the format: terminal escaping, the
 * JSON library's own escaping, or Xml. IsJsonReport and IsJunitReport look for marks that
 * WriteJson and WriteJunit put in, so each pair has to change together.
 */
#include "validate/reports.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/terminal_text.h"

namespace standin::validate {

namespace {

struct Counts {
  int passed = 0, failed = 0, notApplicable = 0, blocked = 0;
  // The conditional yields the counter itself, not its value, so the increment lands in the chosen
  // field. Whatever is not pass, fail or not applicable counts as blocked.
  void Add(Verdict verdict) {
    (verdict == Verdict::kPass            ? passed
     : verdict == Verdict::kFail          ? failed
     : verdict == Verdict::kNotApplicable ? notApplicable
                                          : blocked)++;
  }
  void Add(const Counts& other) {
    passed += other.passed;
    failed += other.failed;
    notApplicable += other.notApplicable;
    blocked += other.blocked;
  }
  int Total() const { return passed + failed + notApplicable + blocked; }
  // JUnit has one kind of skipped test, so both verdicts that gave no result go into it.
  int Skipped() const { return notApplicable + blocked; }
};

Counts CountsOf(const PluginReport& report) {
  Counts counts;
  for (const CheckResult& result : report.results) counts.Add(result.verdict);
  return counts;
}

std::string CountsText(const Counts& counts) {
  std::ostringstream text;
  text << counts.passed << " passed, " << counts.failed << " failed, "
       << counts.notApplicable << " not applicable";
  // Blocked checks are named only when there are some: "3 passed, 1 failed, 0 not applicable" is
  // the whole text otherwise.
  if (counts.blocked) text << ", " << counts.blocked << " blocked";
  return text.str();
}

// A line of a report ends in no blank, whatever a plug-in wrote.
std::string Trimmed(std::string line) {
  const size_t end = line.find_last_not_of(" \t");
  // Erases from just past the last character that is not blank: for "ok  " that is position 2. A
  // line of blanks alone has no such character and becomes empty.
  line.erase(end == std::string::npos ? 0 : end + 1);
  return line;
}

std::vector<std::string> TrimmedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> trimmed;
  for (const std::string& line : lines) trimmed.push_back(Trimmed(line));
  return trimmed;
}

const char* Description(const std::string& check) {
  const CheckInfo* info = FindCheck(check);
  return info ? info->summary : "";
}

// Seconds as JUnit readers take them: a plain decimal, never 1e-05.
std::string SecondsText(double seconds) {
  std::ostringstream text;
  // Three decimals, so 0.00001 comes out as 0.000 and 1.5 as 1.500.
  text << std::fixed << std::setprecision(3) << seconds;
  return text.str();
}

// The length of the UTF-8 sequence of a code point XML 1.0 can hold that
// starts at text[i], or 0 for a byte that starts none: a broken or overlong
// sequence, a surrogate, U+FFFE or U+FFFF, or a control character other
// than tab and line break.
size_t XmlCharLength(const std::string& text, size_t i) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
  // of the text is refused below without a bounds check of its own.
  const auto byte = [&](size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
  };
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    return lead >= 0x20 || lead == '\n' || lead == '\t' ? 1 : 0;
  }
  size_t length;
  unsigned point;
  // The ranges leave out 0xC0 and 0xC1, which could only begin overlong sequences, and 0xF5 and
  // up, which would pass U+10FFFF. The mask keeps the payload bits of the lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and then 0x20AC,
  // the euro sign.
  for (size_t k = 1; k < length; ++k) {
    const unsigned next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. E0 80 AF decodes to
  // 0x2F, below 0x800, and is refused as overlong.
  const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10FFFF) return 0;
  if ((point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE ||
      point == 0xFFFF) {
    return 0;
  }
  return length;
}

// Text as XML character data or attribute value: markup escaped, and what
// XML 1.0 cannot hold (bytes that are not UTF-8, most control characters)
// replaced by U+FFFD, so that a plug-in's odd name or output still makes a
// well-formed report.
std::string Xml(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Steps by whole sequences where the text is valid and by one byte where it is not, so that
    // reading picks up again at the next good lead byte. A cut-off E2 82 at the end therefore
    // becomes two replacement characters.
    const size_t length = XmlCharLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Comparing the first byte is enough, since the lead byte of a longer sequence is 0xC2 or more
    // and never equals a markup character. Such sequences are copied whole by the default case.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The break depends on the text so far, not on the line's position, so empty lines at the
    // start add nothing: "" and "a" give "a".
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

}  // namespace

void WriteText(std::ostream& out, const std::vector<PluginReport>& reports) {
  // The longest id in the catalogue sets the column in which details begin, the same for all
  // plug-ins.
  size_t width = 0;
  for (const CheckInfo& check : Catalogue()) {
    width = std::max(width, std::string(check.id).size());
  }
  const size_t verdictWidth = std::string("blocked").size() + 1;
  // Puts further details under the first one: two blanks, the verdict column, the id column and
  // two more blanks. With a longest id of 10 characters that is 2 + 8 + 10 + 2 = 22.
  const std::string indent(2 + verdictWidth + width + 2, ' ');
  Counts overall;
  for (const PluginReport& report : reports) {
    // Details quote the plug-in (its texts, its reports): shown escaped, so
    // that none forges a verdict line.
    out << standin::TerminalText(report.target.name) << " ("
        << standin::TerminalText(report.target.path) << ")\n";
    for (const std::string& note : report.notes) {
      out << "  note: " << Trimmed(standin::TerminalText(note)) << "\n";
    }
    for (const CheckResult& result : report.results) {
      const std::vector<std::string> details = TrimmedLines(result.details);
      std::ostringstream line;
      // setw holds for the next output only, so the verdict is padded and the check's id is not;
      // the id's padding is added by hand below, and only when a detail follows.
      line << "  " << std::left << std::setw(static_cast<int>(verdictWidth))
           << VerdictText(result.verdict) << result.check;
      if (!details.empty()) {
        const size_t used = result.check.size();
        // Fills up to the detail column: with a width of 10, an id of 6 characters gets 6 blanks.
        // An id too long for the column still gets one, so that it does not run into the detail.
        line << std::string(used < width + 2 ? width + 2 - used : 1, ' ')
             << standin::TerminalText(details.front());
      }
      out << Trimmed(line.str()) << "\n";
      for (size_t i = 1; i < details.size(); ++i) {
        out << Trimmed(indent + standin::TerminalText(details[i])) << "\n";
      }
    }
    const Counts counts = CountsOf(report);
    overall.Add(counts);
    out << "  " << standin::TerminalText(report.target.name) << ": "
        << CountsText(counts) << "\n\n";
  }
  // Only failed checks turn the last line to FAILED; blocked ones do not, and an empty list of
  // reports reads PASSED.
  out << (overall.failed ? "FAILED" : "PASSED") << ": " << reports.size()
      << " plug-in(s), " << CountsText(overall) << "\n";
}

void WriteJson(std::ostream& out, const std::vector<PluginReport>& reports) {
  nlohmann::json plugins = nlohmann::json::array();
  Counts overall;
  for (const PluginReport& report : reports) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckResult& result : report.results) {
      // Details go in without terminal escaping, since the JSON library escapes strings when the
      // document is dumped.
      checks.push_back({{"id", result.check},
                        {"description", Description(result.check)},
                        {"result", VerdictText(result.verdict)},
                        {"details", TrimmedLines(result.details)},
                        {"seconds", result.seconds}});
    }
    const Counts counts = CountsOf(report);
    overall.Add(counts);
    plugins.push_back({{"name", report.target.name},
                       {"path", report.target.path},
                       {"notes", TrimmedLines(report.notes)},
                       {"checks", checks},
                       {"passed", counts.passed},
                       {"failed", counts.failed},
                       {"notApplicable", counts.notApplicable},
                       {"blocked", counts.blocked}});
  }
  // IsJsonReport knows a report by the keys "plugins", "passed" and "failed" at this level;
  // renaming one here would make it refuse new reports.
  const nlohmann::json document = {{"plugins", plugins},
                                   {"passed", overall.passed},
                                   {"failed", overall.failed},
                                   {"notApplicable", overall.notApplicable},
                                   {"blocked", overall.blocked}};
  // A plug-in's file name or output need not be UTF-8: broken bytes become
  // U+FFFD rather than ending the report.
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
      << "\n";
}

void WriteJunit(std::ostream& out, const std::vector<PluginReport>& reports) {
  Counts overall;
  // The root element carries the totals as attributes, so they have to be known before the first
  // suite is written.
  for (const PluginReport& report : reports) overall.Add(CountsOf(report));
  // IsJunitReport compares the start of a file with this text byte by byte, up to the closing
  // quote of the name.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"standin validate\" tests=\"" << overall.Total()
      << "\" failures=\"" << overall.failed << "\" skipped=\""
      << overall.Skipped() << "\">\n";
  for (const PluginReport& report : reports) {
    const Counts counts = CountsOf(report);
    double seconds = 0;
    // The suite's time is the sum of its checks' times, not a measurement of its own.
    for (const CheckResult& result : report.results) seconds += result.seconds;
    out << "  <testsuite name=\"" << Xml(report.target.name) << "\" tests=\""
        << counts.Total() << "\" failures=\"" << counts.failed
        << "\" skipped=\"" << counts.Skipped() << "\" time=\""
        << SecondsText(seconds) << "\">\n";
    for (const CheckResult& result : report.results) {
      out << "    <testcase classname=\"" << Xml(report.target.name)
          << "\" name=\"" << Xml(result.check) << "\" time=\""
          << SecondsText(result.seconds) << "\">\n"
          << "      <properties>\n"
          << "        <property name=\"description\" value=\""
          << Xml(Description(result.check)) << "\"/>\n"
          << "      </properties>\n";
      const std::vector<std::string> lines = TrimmedLines(result.details);
      const std::string details = JoinedLines(lines);
      // The first detail line serves as the short message; a failure also carries all lines in its
      // body, while a skipped check keeps only this one. Without details the message is empty.
      const std::string first = lines.empty() ? "" : lines.front();
      // A passed check matches no branch: in JUnit a testcase without a failure or skipped element
      // is a pass.
      if (result.verdict == Verdict::kFail) {
        out << "      <failure message=\"" << Xml(first) << "\">"
            << Xml(details) << "</failure>\n";
      } else if (result.verdict == Verdict::kNotApplicable) {
        out << "      <skipped message=\"not applicable: " << Xml(first)
            << "\"/>\n";
      } else if (result.verdict == Verdict::kBlocked) {
        out << "      <skipped message=\"blocked: " << Xml(first) << "\"/>\n";
      }
      out << "    </testcase>\n";
    }
    if (!report.notes.empty()) {
      out << "    <system-out>" << Xml(JoinedLines(TrimmedLines(report.notes)))
          << "</system-out>\n";
    }
    out << "  </testsuite>\n";
  }
  out << "</testsuites>\n";
}

// Uses the same tally as the writers, so it is true exactly when WriteText ends in FAILED. Blocked
// checks and an empty list give false.
bool AnyFailed(const std::vector<PluginReport>& reports) {
  for (const PluginReport& report : reports) {
    if (CountsOf(report).failed) return true;
  }
  return false;
}

namespace {

// 64 MiB, the shift by 20 multiplying by 1,048,576. A file of exactly this size is still read.
constexpr std::uintmax_t kLargestReport = 64u << 20;

// The file's bytes, or nullopt when it is no regular file of a report's size.
std::optional<std::string> ReportBytes(const std::string& path) {
  std::error_code failure;
  // The overloads with an error code do not throw, so a missing or unreadable path ends in
  // nullopt. Directories and devices are turned away before a size is asked for.
  if (!std::filesystem::is_regular_file(path, failure)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, failure);
  if (failure || size > kLargestReport) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps what was really read, in case the file shrank after its size was taken. A file that
  // cannot be opened gives an empty string, which neither reader below accepts.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

}  // namespace

bool IsJsonReport(const std::string& path) {
  const std::optional<std::string> bytes = ReportBytes(path);
  if (!bytes) return false;
  // With exceptions turned off, text that is no JSON yields a discarded value, which is not an
  // object.
  const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
  // The order matters: reading a missing key from a const document is undefined, so "plugins" is
  // looked up only after contains has found it.
  return document.is_object() && document.contains("plugins") &&
         document["plugins"].is_array() && document.contains("passed") &&
         document.contains("failed");
}

bool IsJunitReport(const std::string& path) {
  const std::optional<std::string> bytes = ReportBytes(path);
  // Searching backwards from position 0 can match only at the very start, so the rest of a large
  // file is not scanned.
  return bytes && bytes->rfind(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites name=\"standin validate\"",
                      0) == 0;
}

}  // namespace standin::validate
