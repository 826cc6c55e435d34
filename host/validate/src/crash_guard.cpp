/*
 * Turns a fatal exception or signal into two lines in the result file, "crash ..." and "call ...",
 * and then ends the process with exit code 70. InstallCrashGuard stores the file and hooks the
 * platform's handler; SetCurrentCall keeps a pointer that the handler reads back when the crash
 * comes. Handlers write through the file descriptor, past the stdio buffer, so NotePhase flushes
 * each line to keep the file in order.
 */
#include "crash_guard.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace standin::validate {

namespace {

std::FILE* resultFile = nullptr;
// The pointer itself is volatile, not the text, so that each store reaches memory where a handler
// interrupting the program can read it.
const char* volatile currentCall = "";

// " at address 0x0000000c", without a formatting library.
struct AddressText {
  // The lead takes 14 characters and a 64-bit address 16 digits, so 31 bytes with the terminator.
  char text[40];
  explicit AddressText(const void* address) {
    const char* lead = " at address 0x";
    size_t used = 0;
    while (*lead) text[used++] = *lead++;
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    // Takes four bits at a time from the top, so leading zeros stay: with 32-bit pointers the
    // shift starts at 28, and 12 gives 0000000c.
    for (int shift = static_cast<int>(sizeof value) * 8 - 4; shift >= 0;
         shift -= 4) {
      text[used++] = "0123456789abcdef"[(value >> shift) & 0xF];
    }
    text[used] = '\0';
  }
};

// Async-signal-safe text output: no formatting library, one write.
void WriteRaw(const char* a, const char* b, const char* c) {
  if (!resultFile) return;
  char line[256];
  size_t used = 0;
  for (const char* part : {a, b, c, "\n"}) {
    for (; *part && used < sizeof line - 2; ++part) line[used++] = *part;
  }
  line[used] = '\0';
#if defined(_WIN32)
  _write(_fileno(resultFile), line, static_cast<unsigned>(used));
#else
  ssize_t ignored = write(fileno(resultFile), line, used);
  (void)ignored;
#endif
}

#if defined(_WIN32)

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

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  // An access violation names the address it touched; anything else the
  // instruction.
  const void* address =
      record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
              record.NumberParameters >= 2
          ? reinterpret_cast<const void*>(record.ExceptionInformation[1])
          : record.ExceptionAddress;
  // The temporary AddressText lives until the end of the full expression, so its text is still
  // there while WriteRaw runs.
  WriteRaw("crash ", ExceptionName(record.ExceptionCode),
           AddressText(address).text);
  WriteRaw("call ", currentCall, "");
  // No debugger, no dialog: the parent takes it from here.
  TerminateProcess(GetCurrentProcess(), 70);
  return EXCEPTION_EXECUTE_HANDLER;
}

#else

void OnSignal(int signal, siginfo_t* info, void*) {
  const char* name = signal == SIGSEGV ? "SIGSEGV"
                     : signal == SIGBUS ? "SIGBUS"
                     : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL"
                     : signal == SIGABRT ? "SIGABRT"
                                         : "a signal";
  // The address touched for SIGSEGV and SIGBUS, the instruction for SIGFPE
  // and SIGILL; a signal sent (abort) has none.
  const bool placed = signal != SIGABRT && info;
  WriteRaw("crash ", name, placed ? AddressText(info->si_addr).text : "");
  WriteRaw("call ", currentCall, "");
  // Leaves without exit handlers or a flush of stdio buffers, which could hang or crash again in a
  // broken process.
  _exit(70);
}

#endif

}  // namespace

void InstallCrashGuard(std::FILE* result) {
  resultFile = result;
#if defined(_WIN32)
  // Keeps the system's error boxes away, which would hold the process until someone closed them.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&OnUnhandledException);
#else
  // Its own stack, so that a plug-in that overflows its stack is reported.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnSignal;
  // SA_ONSTACK moves the handler to the stack set above, and SA_SIGINFO passes it the siginfo_t
  // that holds the address. The alternate stack belongs to the thread that called sigaltstack.
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal, &action, nullptr);
  }
#endif
}

void SetCurrentCall(const char* call) { currentCall = call; }
const char* CurrentCall() { return currentCall; }

void NotePhase(const char* text) {
  if (!resultFile) return;
  std::fprintf(resultFile, "phase %s\n", text);
  std::fflush(resultFile);
}

}  // namespace standin::validate
