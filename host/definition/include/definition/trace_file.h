// A run's trace: every event, one record per line, at full precision. JSON
// Lines, or CSV with one column per field when the file name ends in .csv
// (docs/trace-format.md).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "standin/run_event.h"

namespace standin {

// The trace's columns in CSV order: time, frame, source, kind, then every
// field any kind has.
const std::vector<const char*>& TraceColumns();

bool IsCsvTraceName(const std::string& path);

class TraceWriter {
 public:
  // Creates or truncates the file. False with *error when it cannot.
  bool Open(const std::string& path, std::string* error);
  void Write(const RunEvent& event);
  // Flushes and closes; false with *error when anything failed to write.
  bool Close(std::string* error);

 private:
  std::ofstream file_;
  std::string path_;
  bool csv_ = false;
};

// Reads a trace written by TraceWriter (either form). False with *error
// saying which line is at fault; fields outside TraceColumns are an error.
bool ReadTrace(const std::string& path, std::vector<RunEvent>* events,
               std::string* error);

}  // namespace standin
