#include "crash_guard.h"

#include <initializer_list>

#include "support/crash_handler.h"

namespace standin::validate {

namespace {

std::FILE* resultFile = nullptr;
const char* volatile currentCall = "";

// Async-signal-safe text output: no formatting library, one write.
void WriteRaw(const char* a, const char* b, const char* c) {
  if (!resultFile) return;
  char line[256];
  size_t used = 0;
  for (const char* part : {a, b, c, "\n"}) {
    for (; *part && used < sizeof line - 2; ++part) line[used++] = *part;
  }
  line[used] = '\0';
  WriteUnbuffered(resultFile, line, used);
}

void ReportCrash(const char* fault, const char* where) {
  WriteRaw("crash ", fault, where);
  WriteRaw("call ", currentCall, "");
}

}  // namespace

void InstallCrashGuard(std::FILE* result) {
  resultFile = result;
  // EX_SOFTWARE: the child failed within, having said where.
  InstallCrashHandler(&ReportCrash, 70);
}

void SetCurrentCall(const char* call) { currentCall = call; }
const char* CurrentCall() { return currentCall; }

void NotePhase(const char* text) {
  if (!resultFile) return;
  std::fprintf(resultFile, "phase %s\n", text);
  std::fflush(resultFile);
}

}  // namespace standin::validate
