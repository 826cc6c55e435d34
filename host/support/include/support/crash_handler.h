// A process's last words on a crash: a signal handler on Linux, an
// unhandled-exception filter on Windows. The handler runs where little is
// safe: it hands the reporter plain texts and ends the process itself.
#pragma once

#include <cstddef>
#include <cstdio>

namespace standin {

// Told the fault ("SIGSEGV", "access violation") and where it was
// (" at address 0x0000000c", or "" when it has no place); may only do what
// is safe in a signal handler.
using CrashReporter = void (*)(const char* fault, const char* where);

// Installs the handler: on a crash it calls report, then ends the process
// with exitCode, with no dialog or debugger on Windows.
void InstallCrashHandler(CrashReporter report, int exitCode);

// Writes bytes to the file's descriptor at once, past its buffer: safe in
// a signal handler.
void WriteUnbuffered(std::FILE* file, const char* bytes, size_t size);

}  // namespace standin
