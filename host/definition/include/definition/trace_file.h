// A run's trace: every event, one record per line, at full precision. JSON
// Lines, or CSV with one column per field when the file name ends in .csv
// (docs/trace-format.md).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/output_file.h"
#include "standin/run_event.h"

namespace standin {

// The trace's columns in CSV order: time, frame, source, kind, then every
// field any kind has.
const std::vector<const char*>& TraceColumns();

bool IsCsvTraceName(const std::string& path);

// The trace goes to a new file beside the path and is renamed onto it when
// closed, so a trace is never seen half written and an existing file is
// replaced only by a complete trace.
class TraceWriter {
 public:
  // False with *error when the path is a folder or cannot take a file.
  bool Open(const std::string& path, std::string* error);
  void Write(const RunEvent& event);
  // Flushes and puts the trace in place; false with *error when anything
  // failed to write.
  bool Close(std::string* error);

 private:
  OutputFile file_;
  bool csv_ = false;
};

// Whether the file starts as a trace does (the CSV header or a JSON record
// beginning with its time) or is empty: an earlier trace a new one may
// replace.
bool LooksLikeTrace(const std::string& path);

// How deep a JSON record may nest: a record is one object of plain values.
inline constexpr int kTraceJsonDepth = 4;

// Reads a trace written by TraceWriter (either form), read as untrusted
// input (a regular file within kTraceFile's limit), handing each record to
// `each` in order. False with *error saying which line is at fault; fields
// outside TraceColumns, a frame that is not a whole number from 0 or a
// time that is not finite are errors.
bool ReadTrace(const std::string& path,
               const std::function<void(RunEvent&&)>& each, std::string* error);
bool ReadTrace(const std::string& path, std::vector<RunEvent>* events,
               std::string* error);
// The same from the file's bytes; `name` for messages and its form (.csv).
bool ReadTraceText(const std::string& name, const std::string& bytes,
                   const std::function<void(RunEvent&&)>& each,
                   std::string* error);

}  // namespace standin
