// What the host tells about plug-ins and the files an aircraft brings: one
// record per error or warning. Sinks (the terminal, `standin check`, the
// trace, the validator) format or judge it by its fields; nothing reads
// its text back.
#pragma once

#include <optional>
#include <string>

namespace standin {

enum class Severity { kError, kWarning };

enum class ReportKind {
  kDefinition,        // the aircraft definition: its syntax and directives
  kPluginLoad,        // a plug-in that cannot be named, found or opened
  kPluginInit,        // a plug-in whose DLLInit refused
  kTypeRegistration,  // RegisterObjectType with a list or pair it cannot
  kObjectCreation,    // an object of a type no plug-in can create
  kUnprovidedSlot,    // a call of a service slot the host does not provide
  kServiceArgument,   // a service called with what it cannot take
  kBadFree,           // HostFree of a block that is not live
  kObjectTags,        // an object's tags as its plug-in read them
  kPluginFile,        // a file a plug-in names (stream, bitmap, sound, world
                      // object) cannot be used as it is
  kPartList,          // keyanim's part list
  kHeldMemory,        // host memory a plug-in still holds after shutdown
  kMemoryRefused,     // HostAlloc beyond the host memory the host grants
  kUnsetDatum,        // a datum a plug-in asked for that nothing set in a run
  kHostFailure,       // the host itself failed while serving a call
};

// Where in a file a report points; an empty file means nowhere.
struct SourcePlace {
  std::string file;
  int line = 0;  // 0: the file as a whole, or its end when atEnd
  bool atEnd = false;

  bool Empty() const { return file.empty(); }
  // "file:12", "file:end" or "file".
  std::string Text() const;
};

struct Report {
  Severity severity = Severity::kError;
  ReportKind kind = ReportKind::kDefinition;
  SourcePlace where;
  std::string plugin;  // the plug-in whose call it came from, "" for none
  std::string call;    // that call ("ObjectCreate"), "" for none
  std::optional<double> time;  // the run's simulated time, while it runs
  std::string text;
};

// A report of what and where; the host adds the plug-in, its call and the
// time.
Report MakeReport(Severity severity, ReportKind kind, std::string text,
                  SourcePlace where = {});
// The text the host keeps for a report: "file:line: text", or the text
// alone when the report has no place.
std::string PlacedText(const Report& report);
// "error" or "warning".
const char* SeverityWord(Severity severity);

}  // namespace standin
