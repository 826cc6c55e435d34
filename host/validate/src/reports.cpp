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

// Text as XML character data or attribute value. Characters XML 1.0 cannot
// hold at all are replaced.
std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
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
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += '?';
        } else {
          out += c;
        }
    }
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
  out << document.dump(2) << "\n";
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
