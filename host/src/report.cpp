/*
 * Builds reports and words them for display, putting the place in front only when there is one.
 */
#include "standin/report.h"

namespace standin {

std::string SourcePlace::Text() const {
  if (atEnd) return file + ":end";
  if (line > 0) return file + ":" + std::to_string(line);
  return file;
}

Report MakeReport(Severity severity, ReportKind kind, std::string text,
                  SourcePlace where) {
  Report report;
  report.severity = severity;
  report.kind = kind;
  report.where = std::move(where);
  report.text = std::move(text);
  return report;
}

std::string PlacedText(const Report& report) {
  if (report.where.Empty()) return report.text;
  return report.where.Text() + ": " + report.text;
}

const char* SeverityWord(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

}  // namespace standin
