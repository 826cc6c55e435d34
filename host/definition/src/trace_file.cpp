#include "definition/trace_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "standin/number_text.h"

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

const char* const kFixedColumns[] = {"time", "frame", "source", "kind"};

// Field names as the literal the columns list holds, or null.
const char* ColumnName(const std::string& name) {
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
  return std::visit([](const auto& v) { return Json(v); }, value);
}

// JSON has no infinities or NaN: those are written as the strings "inf",
// "-inf" and "nan", as the CSV form writes them.
Json NumberJson(double value) {
  if (std::isfinite(value)) return Json(value);
  return Json(NumberText(value));
}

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
  cells->assign(1, "");
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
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

// A CSV cell as the value it was written from: whole numbers, other
// numbers, yes/no, or text.
RunEvent::Value CellValue(const std::string& cell) {
  if (cell == "true") return true;
  if (cell == "false") return false;
  if (!cell.empty()) {
    char* end = nullptr;
    const long long whole = std::strtoll(cell.c_str(), &end, 10);
    if (*end == '\0') return std::int64_t{whole};
    const double number = std::strtod(cell.c_str(), &end);
    if (*end == '\0') return number;
  }
  return cell;
}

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
  double number = 0;
  if (std::strcmp(name, "time") == 0) {
    if (!NumberValue(value, &number)) return false;
    event->time = number;
  } else if (std::strcmp(name, "frame") == 0) {
    if (!NumberValue(value, &number)) return false;
    event->frame = static_cast<int>(number);
  } else {
    auto text = std::get_if<std::string>(&value);
    if (!text) return false;
    if (std::strcmp(name, "source") == 0) {
      event->source = *text;
    } else {
      const std::optional<RunEventKind> kind = RunEventKindNamed(*text);
      if (!kind) return false;
      event->kind = *kind;
    }
  }
  return true;
}

RunEvent::Value JsonValue(const Json& json) {
  if (json.is_boolean()) return json.get<bool>();
  if (json.is_number_integer()) return json.get<std::int64_t>();
  if (json.is_number()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  return json.dump();
}

}  // namespace

const std::vector<const char*>& TraceColumns() {
  static const std::vector<const char*> columns = {
      "time",    "frame",  "source",   "kind",       "receiver",    "datum",
      "value",   "engine", "state",    "x",          "y",           "z",
      "radio",   "active", "standby",  "lever",      "engine_gets", "key",
      "enabled", "part",   "keyframe", "sound",      "seconds",     "volume",
      "object",  "model",  "file",     "placements", "gauge",       "click",
      "slot",    "call",   "message"};
  return columns;
}

bool IsCsvTraceName(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

bool TraceWriter::Open(const std::string& path, std::string* error) {
  path_ = path;
  csv_ = IsCsvTraceName(path);
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    *error = "cannot write the trace " + path;
    return false;
  }
  if (csv_) {
    const auto& columns = TraceColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
      file_ << (i ? "," : "") << columns[i];
    }
    file_ << "\n";
  }
  return true;
}

void TraceWriter::Write(const RunEvent& event) {
  if (!file_.is_open()) return;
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
    file_ << record.dump() << "\n";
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
  for (size_t i = 0; i < cells.size(); ++i) {
    file_ << (i ? "," : "") << cells[i];
  }
  file_ << "\n";
}

bool TraceWriter::Close(std::string* error) {
  if (!file_.is_open()) return true;
  file_.flush();
  const bool written = static_cast<bool>(file_);
  file_.close();
  if (!written) *error = "writing the trace " + path_ + " failed";
  return written;
}

bool ReadTrace(const std::string& path, std::vector<RunEvent>* events,
               std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read the trace " + path;
    return false;
  }
  const bool csv = IsCsvTraceName(path);
  std::vector<const char*> header;
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(file, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    RunEvent event;
    bool kindGiven = false;
    std::vector<std::pair<const char*, RunEvent::Value>> values;
    if (csv) {
      std::vector<std::string> cells;
      if (!SplitCsv(line, &cells)) return fail("unterminated quote");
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
        const bool text = std::strcmp(header[i], "source") == 0 ||
                          std::strcmp(header[i], "kind") == 0;
        values.emplace_back(
            header[i], text ? RunEvent::Value(cells[i]) : CellValue(cells[i]));
      }
    } else {
      const Json record = Json::parse(line, nullptr, false);
      if (record.is_discarded() || !record.is_object()) {
        return fail("not a JSON object");
      }
      for (const auto& [name, value] : record.items()) {
        const char* column = ColumnName(name);
        if (!column) return fail("unknown field \"" + name + "\"");
        values.emplace_back(column, JsonValue(value));
      }
    }
    for (auto& [name, value] : values) {
      if (!IsFixedColumn(name)) {
        event.fields.push_back({name, std::move(value)});
      } else if (!SetFixed(&event, name, value)) {
        return fail(std::string("bad ") + name);
      }
      kindGiven |= std::strcmp(name, "kind") == 0;
    }
    if (!kindGiven) return fail("a record without a kind");
    events->push_back(std::move(event));
  }
  return true;
}

}  // namespace standin
