#include "definition/trace_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/number_text.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

// These are members of RunEvent itself; other columns become fields. Write fills cells 0 to 3 in
// this order and looks for fields from 4 on, so they must stay first in TraceColumns.
const char* const kFixedColumns[] = {"time", "frame", "source", "kind"};

// Field names as the literal the columns list holds, or null.
const char* ColumnName(const std::string& name) {
  // The list's own pointer is returned, not the caller's text, because events keep it as a field
  // name after the line read is gone.
  for (const char* column : TraceColumns()) {
    if (name == column) return column;
  }
  return nullptr;
}

bool IsFixedColumn(const char* name) {
  for (const char* fixed : kFixedColumns) {
    if (std::strcmp(fixed, name) == 0) return true;
  }
  return false;
}

Json ValueJson(const RunEvent::Value& value) {
  // A double that is not finite would be dumped as null from here, so Write sends doubles through
  // NumberJson instead.
  return std::visit([](const auto& v) { return Json(v); }, value);
}

// JSON has no infinities or NaN: those are written as the strings "inf",
// "-inf" and "nan", as the CSV form writes them.
Json NumberJson(double value) {
  if (std::isfinite(value)) return Json(value);
  return Json(NumberText(value));
}

// Quotes only text that holds a comma, a quote or a line break, doubling inner quotes: a "b", c
// becomes "a ""b"", c".
std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ValueCsv(const RunEvent::Value& value) {
  struct {
    std::string operator()(std::int64_t v) { return std::to_string(v); }
    std::string operator()(double v) { return NumberText(v); }
    std::string operator()(const std::string& v) { return CsvText(v); }
    std::string operator()(bool v) { return v ? "true" : "false"; }
  } text;
  return std::visit(text, value);
}

// A CSV line's cells; false on an unterminated quote.
bool SplitCsv(const std::string& line, std::vector<std::string>* cells) {
  // Starting with one empty cell makes a line with n separating commas give n + 1 cells, empty
  // ones included.
  cells->assign(1, "");
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote; the second is skipped so that it does
      // not end the quoted part.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells->back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells->emplace_back();
    } else {
      cells->back() += c;
    }
  }
  return !quoted;
}

// Where the CSV record starting at `at` ends: its line break outside quotes,
// the end of the bytes, or npos when a quote is still open there.
size_t CsvRecordEnd(const std::string& bytes, size_t at) {
  bool quoted = false;
  for (size_t i = at; i < bytes.size(); ++i) {
    if (bytes[i] == '"') quoted = !quoted;  // a doubled quote toggles twice
    if (bytes[i] == '\n' && !quoted) return i;
  }
  // The last record may lack a line break, so the end of the bytes closes it too.
  return quoted ? std::string::npos : bytes.size();
}

// Whether a JSON text's arrays and objects nest no deeper than `depth`.
// Checked before parsing: a record is flat, and values nested thousands of
// levels deep would take the parser's and the destructor's stack.
bool NestsWithin(const std::string& text, int depth) {
  int level = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets in strings are not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // {"a":[1]} reaches level 2, so it passes a depth of 2 and fails a depth of 1. Unmatched
      // closing brackets are left for the parser to refuse.
      if (++level > depth) return false;
    } else if (c == ']' || c == '}') {
      --level;
    }
  }
  return true;
}

// A CSV cell as the value it was written from: whole numbers, other
// numbers, yes/no, or text.
RunEvent::Value CellValue(const std::string& cell) {
  if (cell == "true") return true;
  if (cell == "false") return false;
  // Without this test an empty cell would read as 0, since strtoll stops at once on the
  // terminating null.
  if (!cell.empty()) {
    char* end = nullptr;
    // The end pointer shows whether the whole cell was used: "12" is whole, "12.5" stops at the
    // point and goes on to strtod, and "12 ft" fails both and stays text. The strings "inf" and
    // "nan" become doubles through strtod.
    const long long whole = std::strtoll(cell.c_str(), &end, 10);
    if (*end == '\0') return std::int64_t{whole};
    const double number = std::strtod(cell.c_str(), &end);
    if (*end == '\0') return number;
  }
  return cell;
}

// Takes numbers given as text as well, because the JSON form writes infinities and NaN as strings.
// Booleans are refused. After a false result the number may still have been overwritten, so it
// must not be used.
bool NumberValue(const RunEvent::Value& value, double* number) {
  if (auto whole = std::get_if<std::int64_t>(&value)) {
    *number = static_cast<double>(*whole);
  } else if (auto real = std::get_if<double>(&value)) {
    *number = *real;
  } else if (auto text = std::get_if<std::string>(&value)) {
    char* end = nullptr;
    *number = std::strtod(text->c_str(), &end);
    return !text->empty() && *end == '\0';
  } else {
    return false;
  }
  return true;
}

// Sets the fixed members of the event from a column's value.
bool SetFixed(RunEvent* event, const char* name, const RunEvent::Value& value) {
  // The name must be one of kFixedColumns, as the last branch takes whatever is left for the kind.
  // Time must be finite; frame must be a whole number from 0 to int's maximum, and the test
  // written as !(number >= 0) also refuses NaN.
  double number = 0;
  if (std::strcmp(name, "time") == 0) {
    if (!NumberValue(value, &number) || !std::isfinite(number)) return false;
    event->time = number;
  } else if (std::strcmp(name, "frame") == 0) {
    // Checked before the conversion, which a number out of int's range
    // would make undefined.
    if (!NumberValue(value, &number) || !(number >= 0) ||
        number > std::numeric_limits<int>::max() ||
        number != std::floor(number)) {
      return false;
    }
    event->frame = static_cast<int>(number);
  } else {
    auto text = std::get_if<std::string>(&value);
    if (!text) return false;
    if (std::strcmp(name, "source") == 0) {
      event->source = *text;
    } else {
      // The name must be one RunEventKindNamed knows; an unknown kind fails the record rather than
      // leaving the default in place.
      const std::optional<RunEventKind> kind = RunEventKindNamed(*text);
      if (!kind) return false;
      event->kind = *kind;
    }
  }
  return true;
}

RunEvent::Value JsonValue(const Json& json) {
  if (json.is_boolean()) return json.get<bool>();
  // Integers are tested first because is_number is true for them too, and they would otherwise
  // become doubles.
  if (json.is_number_integer()) return json.get<std::int64_t>();
  if (json.is_number()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  // Null, arrays and objects are kept as their JSON text, so [1,2] becomes the string "[1,2]".
  return json.dump();
}

}  // namespace

// The order here is the order of the CSV cells. A new field name needs an entry: Write finds its
// CSV cell by it, and the reader refuses names not listed in either form.
const std::vector<const char*>& TraceColumns() {
  static const std::vector<const char*> columns = {
      "time",    "frame",  "source",   "kind",       "receiver",    "datum",
      "value",   "engine", "state",    "x",          "y",           "z",
      "radio",   "active", "standby",  "lever",      "engine_gets", "key",
      "enabled", "part",   "keyframe", "sound",      "seconds",     "volume",
      "object",  "model",  "file",     "placements", "gauge",       "click",
      "slot",    "call",   "message",  "aircraft",   "definition",  "stop",
      "step",    "clock"};
  return columns;
}

// The match is case-sensitive, so "a.CSV" means JSON. The length test comes first because size() -
// 4 would wrap for shorter paths and compare would throw.
bool IsCsvTraceName(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

bool TraceWriter::Open(const std::string& path, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  csv_ = IsCsvTraceName(path);
  written_ = 0;
  full_ = false;
  if (!file_.Open(path, error)) return false;
  lock.unlock();
  if (csv_) {
    const auto& columns = TraceColumns();
    std::string header;
    for (size_t i = 0; i < columns.size(); ++i) {
      header += (i ? "," : "") + std::string(columns[i]);
    }
    Put(header + "\n");
  }
  return true;
}

void TraceWriter::Write(const RunEvent& event) {
  // Without a trace (or past its ceiling) no record is put together: a
  // frame of thousands of events would build each for nothing.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.IsOpen() || full_) return;
  }
  if (!csv_) {
    Json record;
    record["time"] = NumberJson(event.time);
    record["frame"] = event.frame;
    record["source"] = event.source;
    record["kind"] = RunEventKindName(event.kind);
    for (const RunEvent::Field& field : event.fields) {
      const auto* real = std::get_if<double>(&field.value);
      record[field.name] = real ? NumberJson(*real) : ValueJson(field.value);
    }
    // A plug-in's text that is not UTF-8 would make dump() throw; its
    // broken bytes are written as U+FFFD instead.
    Put(record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    return;
  }
  const auto& columns = TraceColumns();
  std::vector<std::string> cells(columns.size());
  cells[0] = NumberText(event.time);
  cells[1] = std::to_string(event.frame);
  cells[2] = CsvText(event.source);
  cells[3] = CsvText(RunEventKindName(event.kind));
  for (const RunEvent::Field& field : event.fields) {
    for (size_t i = 4; i < columns.size(); ++i) {
      if (std::strcmp(columns[i], field.name) == 0) {
        cells[i] = ValueCsv(field.value);
      }
    }
  }
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    line += (i ? "," : "") + cells[i];
  }
  Put(line + "\n");
}

void TraceWriter::Put(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.IsOpen() || full_) return;
  // Whole records only: the trace stays readable where it stops.
  if (written_ + line.size() > limit_) {
    full_ = true;
    return;
  }
  written_ += line.size();
  file_.Write(line);
}

bool TraceWriter::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return full_;
}

bool TraceWriter::Close(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.IsOpen()) return true;
  return file_.Commit(error);
}

bool LooksLikeTrace(const std::string& path) {
  std::error_code failure;
  // With the error code this does not throw; a missing path or a directory is simply not a trace.
  if (!std::filesystem::is_regular_file(path, failure)) return false;
  std::ifstream file(path, std::ios::binary);
  // The CSV header has to end within these 512 bytes to be recognised; the present list takes 244
  // with its line break.
  std::string start(512, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(file.gcount()));
  // An empty file holds nothing to lose (and is what a run of no events
  // leaves as its JSON Lines trace).
  if (start.empty() || start.rfind("{\"time\":", 0) == 0) return true;
  // A CSV trace's header: the columns of this build or of an earlier one,
  // which had fewer.
  const size_t lineEnd = start.find('\n');
  if (lineEnd == std::string::npos) return false;
  std::string header = start.substr(0, lineEnd);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  if (header.rfind("time,frame,source,kind", 0) != 0) return false;
  // Running up to and including size() has the name after the last comma checked, even an empty
  // one, which is refused. At the last name min turns npos into size(), so the next position ends
  // the loop.
  for (size_t at = 0; at <= header.size();) {
    const size_t comma = std::min(header.find(',', at), header.size());
    if (!ColumnName(header.substr(at, comma - at))) return false;
    at = comma + 1;
  }
  return true;
}

// Passes each event on as soon as its record is read, so when a later record fails the callback
// has already had the earlier ones. The error is set only on failure and names the line where the
// bad record starts.
bool ReadTraceText(const std::string& name, const std::string& bytes,
                   const std::function<void(RunEvent&&)>& each,
                   std::string* error) {
  const bool csv = IsCsvTraceName(name);
  std::vector<const char*> header;
  int lineNumber = 0;  // where the record at hand starts
  int linesRead = 0;
  auto fail = [&](const std::string& why) {
    *error = name + ":" + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  size_t at = 0;
  while (at < bytes.size()) {
    lineNumber = linesRead + 1;
    const size_t end = csv ? CsvRecordEnd(bytes, at) : bytes.find('\n', at);
    // For JSON npos only means a last line without a break; for CSV it means a quote left open.
    if (end == std::string::npos && csv) return fail("unterminated quote");
    std::string line =
        bytes.substr(at, end == std::string::npos ? end : end - at);
    linesRead +=
        1 + static_cast<int>(std::count(line.begin(), line.end(), '\n'));
    at = end == std::string::npos ? bytes.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    RunEvent event;
    bool kindGiven = false;
    std::vector<std::pair<const char*, RunEvent::Value>> values;
    if (csv) {
      std::vector<std::string> cells;
      if (!SplitCsv(line, &cells)) return fail("unterminated quote");
      // The first line that is not blank names the columns, so files with fewer or reordered
      // columns can be read.
      if (header.empty()) {
        for (const std::string& cell : cells) {
          const char* column = ColumnName(cell);
          if (!column) return fail("unknown column \"" + cell + "\"");
          header.push_back(column);
        }
        continue;
      }
      if (cells.size() != header.size()) {
        return fail(std::to_string(cells.size()) + " cells for " +
                    std::to_string(header.size()) + " columns");
      }
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].empty()) continue;
        // Source and kind skip the guessing of CellValue: a source named "12" would become a
        // number, which SetFixed refuses.
        const bool text = std::strcmp(header[i], "source") == 0 ||
                          std::strcmp(header[i], "kind") == 0;
        values.emplace_back(
            header[i], text ? RunEvent::Value(cells[i]) : CellValue(cells[i]));
      }
    } else {
      if (!NestsWithin(line, kTraceJsonDepth)) {
        return fail("nested deeper than " + std::to_string(kTraceJsonDepth) +
                    " levels; a trace record is one object of plain values");
      }
      // With exceptions off, malformed text gives a discarded value, tested next.
      const Json record = Json::parse(line, nullptr, false);
      if (record.is_discarded() || !record.is_object()) {
        return fail("not a JSON object");
      }
      for (const auto& [field, value] : record.items()) {
        const char* column = ColumnName(field);
        if (!column) return fail("unknown field \"" + field + "\"");
        values.emplace_back(column, JsonValue(value));
      }
    }
    for (auto& [column, value] : values) {
      if (!IsFixedColumn(column)) {
        event.fields.push_back({column, std::move(value)});
      } else if (!SetFixed(&event, column, value)) {
        return fail(std::string("bad ") + column);
      }
      // The kind is required, since otherwise RunEvent's default would pass for a real one. Time,
      // frame and source may be left out and then keep their defaults.
      kindGiven |= std::strcmp(column, "kind") == 0;
    }
    if (!kindGiven) return fail("a record without a kind");
    each(std::move(event));
  }
  return true;
}

bool ReadTrace(const std::string& path,
               const std::function<void(RunEvent&&)>& each,
               std::string* error) {
  // The file is read whole before any record is parsed, so a failure to read it reaches the caller
  // before the first event.
  std::string why;
  const std::optional<std::string> bytes =
      ReadUntrustedFile(path, kTraceFile, &why);
  if (!bytes) {
    *error = "cannot read the trace " + path + ": " + why;
    return false;
  }
  return ReadTraceText(path, *bytes, each, error);
}

bool ReadTrace(const std::string& path, std::vector<RunEvent>* events,
               std::string* error) {
  // Events are added to those already in the vector, and the ones before a bad record stay there
  // when this returns false.
  return ReadTrace(
      path, [events](RunEvent&& event) { events->push_back(std::move(event)); },
      error);
}

}  // namespace standin
