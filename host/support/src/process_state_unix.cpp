// A process's state as Linux tells it: environ, /proc/self/task and
// sigaction.
#include <dirent.h>
#include <signal.h>

#include <cstdio>

#include "process_state_system.h"

extern char** environ;

namespace standin {

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  // environ itself can be null, as after clearenv; the list is then empty.
  for (char** entry = environ; entry && *entry; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    // Skips . and .., so a folder listing ., .., 4021 and 4025 counts 2 threads.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

std::vector<std::string> CrashHandlerNames() {
  std::vector<std::string> names;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    // A null new action makes this a query that leaves the handler in place.
    sigaction(signal, nullptr, &action);
    char text[64];
    // The flag tells which handler field holds the address; the default action shows as a null
    // pointer.
    const bool info = (action.sa_flags & SA_SIGINFO) != 0;
    std::snprintf(text, sizeof text, "%d:%p", signal,
                  info ? reinterpret_cast<void*>(action.sa_sigaction)
                       : reinterpret_cast<void*>(action.sa_handler));
    names.emplace_back(text);
  }
  return names;
}

}  // namespace standin
