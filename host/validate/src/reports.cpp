#include "validate/reports.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "standin/terminal_text.h"

namespace validate {

namespace {

struct Counts {
  int passed = 0, failed = 0, notApplicable = 0;
  void Add(Verdict verdict) {
    (verdict == Verdict::kPass   ? passed
     : verdict == Verdict::kFail ? failed
                                 : notApplicable)++;
  }
  void Add(const Counts& other) {
    passed += other.passed;
    failed += other.failed;
    notApplicable += other.notApplicable;
  }
  int Total() const { return passed + failed + notApplicable; }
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
  return text.str();
}

// The length of the UTF-8 sequence of a code point XML 1.0 can hold that
// starts at text[i], or 0 for a byte that starts none: a broken or overlong
// sequence, a surrogate, U+FFFE or U+FFFF, or a control character other
// than tab and line break.
size_t XmlCharLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
  };
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    return lead >= 0x20 || lead == '\n' || lead == '\t' ? 1 : 0;
  }
  size_t length;
  unsigned point;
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
  for (size_t k = 1; k < length; ++k) {
    const unsigned next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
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
    const size_t length = XmlCharLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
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

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

}  // namespace

void WriteText(std::ostream& out, const std::vector<PluginReport>& reports) {
  size_t width = 0;
  for (const CheckInfo& check : Catalogue()) {
    width = std::max(width, std::string(check.id).size());
  }
  Counts overall;
  for (const PluginReport& report : reports) {
    // Details quote the plug-in (its texts, its reports): shown escaped, so
    // that none forges a verdict line.
    out << standin::TerminalText(report.target.name) << " ("
        << standin::TerminalText(report.target.path) << ")\n";
    for (const CheckResult& result : report.results) {
      out << "  " << std::left << std::setw(5) << VerdictText(result.verdict)
          << std::setw(static_cast<int>(width) + 2) << result.check;
      if (result.details.empty()) {
        out << "\n";
        continue;
      }
      out << standin::TerminalText(result.details.front()) << "\n";
      for (size_t i = 1; i < result.details.size(); ++i) {
        out << std::string(width + 9, ' ')
            << standin::TerminalText(result.details[i]) << "\n";
      }
    }
    const Counts counts = CountsOf(report);
    overall.Add(counts);
    out << "  " << standin::TerminalText(report.target.name) << ": "
        << CountsText(counts) << "\n\n";
  }
  out << (overall.failed ? "FAILED" : "PASSED") << ": " << reports.size()
      << " plug-in(s), " << CountsText(overall) << "\n";
}

void WriteJson(std::ostream& out, const std::vector<PluginReport>& reports) {
  nlohmann::json plugins = nlohmann::json::array();
  Counts overall;
  for (const PluginReport& report : reports) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckResult& result : report.results) {
      checks.push_back({{"id", result.check},
                        {"result", VerdictText(result.verdict)},
                        {"details", result.details},
                        {"seconds", result.seconds}});
    }
    const Counts counts = CountsOf(report);
    overall.Add(counts);
    plugins.push_back({{"name", report.target.name},
                       {"path", report.target.path},
                       {"checks", checks},
                       {"passed", counts.passed},
                       {"failed", counts.failed},
                       {"notApplicable", counts.notApplicable}});
  }
  const nlohmann::json document = {{"plugins", plugins},
                                   {"passed", overall.passed},
                                   {"failed", overall.failed},
                                   {"notApplicable", overall.notApplicable}};
  // A plug-in's file name or output need not be UTF-8: broken bytes become
  // U+FFFD rather than ending the report.
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
      << "\n";
}

void WriteJunit(std::ostream& out, const std::vector<PluginReport>& reports) {
  Counts overall;
  for (const PluginReport& report : reports) overall.Add(CountsOf(report));
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"standin validate\" tests=\"" << overall.Total()
      << "\" failures=\"" << overall.failed << "\" skipped=\""
      << overall.notApplicable << "\">\n";
  for (const PluginReport& report : reports) {
    const Counts counts = CountsOf(report);
    double seconds = 0;
    for (const CheckResult& result : report.results) seconds += result.seconds;
    out << "  <testsuite name=\"" << Xml(report.target.name) << "\" tests=\""
        << counts.Total() << "\" failures=\"" << counts.failed
        << "\" skipped=\"" << counts.notApplicable << "\" time=\"" << seconds
        << "\">\n";
    for (const CheckResult& result : report.results) {
      out << "    <testcase classname=\"" << Xml(report.target.name)
          << "\" name=\"" << Xml(result.check) << "\" time=\"" << result.seconds
          << "\"";
      const std::string details = Joined(result.details);
      const std::string first =
          result.details.empty() ? "" : result.details.front();
      if (result.verdict == Verdict::kFail) {
        out << ">\n      <failure message=\"" << Xml(first) << "\">"
            << Xml(details) << "</failure>\n    </testcase>\n";
      } else if (result.verdict == Verdict::kNotApplicable) {
        out << ">\n      <skipped message=\"" << Xml(first)
            << "\"/>\n    </testcase>\n";
      } else {
        out << "/>\n";
      }
    }
    out << "  </testsuite>\n";
  }
  out << "</testsuites>\n";
}

bool AnyFailed(const std::vector<PluginReport>& reports) {
  for (const PluginReport& report : reports) {
    if (CountsOf(report).failed) return true;
  }
  return false;
}

}  // namespace validate
