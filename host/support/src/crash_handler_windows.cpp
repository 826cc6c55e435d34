// Crashes caught by an unhandled-exception filter.
#include <io.h>
#include <windows.h>

#include "crash_handler_portable.h"
#include "support/crash_handler.h"

namespace standin {

namespace {

CrashReporter reporter = nullptr;
int crashExitCode = 70;

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "array bounds exceeded";
    case EXCEPTION_BREAKPOINT:
      return "breakpoint";
    default:
      return "exception";
  }
}

// The address text is built on the stack, so nothing is allocated in a process whose heap may be
// damaged. The filter sees only exceptions that no other handler took.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  // An access violation names the address it touched; anything else the
  // instruction.
  const void* address =
      record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
              record.NumberParameters >= 2
          ? reinterpret_cast<const void*>(record.ExceptionInformation[1])
          : record.ExceptionAddress;
  // The text belongs to a temporary that lives until the call returns, so a reporter must not keep
  // the pointer.
  if (reporter) {
    reporter(ExceptionName(record.ExceptionCode), AddressText(address).text);
  }
  // No debugger, no dialog: the parent takes it from here.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(crashExitCode));
  // Reached only if the process could not be terminated.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashHandler(CrashReporter report, int exitCode) {
  // Both values are stored before the filter is registered, so a crash right after finds them set.
  reporter = report;
  crashExitCode = exitCode;
  // Keeps Windows from showing its own error boxes, which would hold the process until someone
  // closes them.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&OnUnhandledException);
}

void WriteUnbuffered(std::FILE* file, const char* bytes, size_t size) {
  // Goes straight to the descriptor, past the stream's buffer: text still waiting there is not
  // flushed first and can appear later.
  _write(_fileno(file), bytes, static_cast<unsigned>(size));
}

}  // namespace standin
