// Crashes caught by signal handlers on a stack of their own.
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "crash_handler_portable.h"
#include "support/crash_handler.h"

namespace standin {

namespace {

CrashReporter reporter = nullptr;
int crashExitCode = 70;

void OnSignal(int signal, siginfo_t* info, void*) {
  const char* name = signal == SIGSEGV   ? "SIGSEGV"
                     : signal == SIGBUS  ? "SIGBUS"
                     : signal == SIGFPE  ? "SIGFPE"
                     : signal == SIGILL  ? "SIGILL"
                     : signal == SIGABRT ? "SIGABRT"
                                         : "a signal";
  // The address touched for SIGSEGV and SIGBUS, the instruction for SIGFPE
  // and SIGILL; a signal sent (abort) has none.
  const bool placed = signal != SIGABRT && info;
  if (reporter) reporter(name, placed ? AddressText(info->si_addr).text : "");
  _exit(crashExitCode);
}

}  // namespace

void InstallCrashHandler(CrashReporter report, int exitCode) {
  reporter = report;
  crashExitCode = exitCode;
  // Its own stack, so that a plug-in that overflows its stack is reported.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnSignal;
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal, &action, nullptr);
  }
}

void WriteUnbuffered(std::FILE* file, const char* bytes, size_t size) {
  ssize_t ignored = write(fileno(file), bytes, size);
  (void)ignored;
}

}  // namespace standin
