/*
 * Records state that belongs to the whole process and tells in words what differs between two
 * records. CurrentProcessState takes a record; ChangesFrom is called on the later one with the
 * earlier as its argument, and an empty result means no difference was found. Some values come
 * from functions that each system supplies.
 */
#include "support/process_state.h"

#include <algorithm>
#include <cfenv>
#include <filesystem>
#include <system_error>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "process_state_system.h"

namespace standin {

namespace {

// The control bits alone: the status bits say what arithmetic happened,
// which every check changes.
unsigned FloatControl() {
  unsigned control = 0;
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
  // Clears the low six bits of MXCSR, the exception flags that arithmetic sets.
  control = _mm_getcsr() & ~0x3Fu;
#endif
#if defined(__i386__) || defined(__x86_64__)
  unsigned short x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  // The x87 control word goes into the upper 16 bits, clear of the MXCSR bits in use below.
  control |= static_cast<unsigned>(x87) << 16;
#endif
  return control;
}

}  // namespace

std::vector<std::string> ProcessState::ChangesFrom(
    const ProcessState& before) const {
  std::vector<std::string> changes;
  if (workingFolder != before.workingFolder) {
    changes.push_back("the working folder");
  }
  if (environment != before.environment) changes.push_back("the environment");
  if (floatControl != before.floatControl ||
      floatRounding != before.floatRounding) {
    changes.push_back("the floating-point control");
  }
  // Only the count is compared, so one thread ended and another started goes unnoticed. Going from
  // 4 to 5 reads "the threads (5, were 4)".
  if (threads != before.threads) {
    changes.push_back("the threads (" + std::to_string(threads) + ", were " +
                      std::to_string(before.threads) + ")");
  }
  if (crashHandlers != before.crashHandlers) {
    changes.push_back("the handlers of the crash signals");
  }
  return changes;
}

ProcessState CurrentProcessState() {
  ProcessState state;
  std::error_code failure;
  // On failure this is an empty path rather than an exception.
  state.workingFolder = std::filesystem::current_path(failure).string();
  state.environment = EnvironmentEntries();
  // Sorted so that the same entries in another order do not count as a change.
  std::sort(state.environment.begin(), state.environment.end());
  state.floatControl = FloatControl();
  state.floatRounding = std::fegetround();
  state.threads = ThreadCount();
  state.crashHandlers = CrashHandlerNames();
  return state;
}

}  // namespace standin
