// A program that leaves a process behind, for the tests that nothing a
// child process starts outlives it:
//
//   process_leaver WAY FILE THEN
//
// starts a process that sleeps for five minutes, in the way WAY names,
// writes its id to FILE once it has gone where it goes, then ends (THEN
// "end") or waits to be killed ("wait"). The ways on Linux: "group" (it
// stays in this process's group), "session" (it calls setsid) and "orphan"
// (it calls setsid in a process whose parent has exited, so the system
// hands it to another parent). On Windows: "job" (started plainly),
// "breakaway" (CREATE_BREAKAWAY_FROM_JOB, started plainly where the job
// refuses that, as a program would; FILE then says so after the id) and
// "new-group" (CREATE_NEW_PROCESS_GROUP).
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr int kSleepSeconds = 300;

void Sleep300() {
#if defined(_WIN32)
  Sleep(kSleepSeconds * 1000);
#else
  sleep(kSleepSeconds);
#endif
}

// The whole text at once, so that the test never reads half of it.
bool Note(const std::string& file, const std::string& text) {
  const std::string part = file + ".part";
  std::FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return false;
  const bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written &&
         std::rename(part.c_str(), file.c_str()) == 0;
}

#if defined(_WIN32)
// A sleeping copy of this program, started with flags; its id, 0 when it
// did not start.
unsigned long StartSleeper(DWORD flags) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 0;
  std::string line = std::string("\"") + self + "\" sleep";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE,
                      flags | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

// The id and what became of the way asked for, "" when nothing started.
std::string Leave(const std::string& way) {
  if (way == "job") {
    const unsigned long id = StartSleeper(0);
    return id ? std::to_string(id) : "";
  }
  if (way == "new-group") {
    const unsigned long id = StartSleeper(CREATE_NEW_PROCESS_GROUP);
    return id ? std::to_string(id) : "";
  }
  if (way == "breakaway") {
    if (const unsigned long id = StartSleeper(CREATE_BREAKAWAY_FROM_JOB)) {
      return std::to_string(id) + " broke away";
    }
    const unsigned long id = StartSleeper(0);
    return id ? std::to_string(id) + " breakaway refused" : "";
  }
  return "";
}
#else
std::string Leave(const std::string& way) {
  const bool orphan = way == "orphan";
  if (!orphan && way != "session" && way != "group") return "";
  int said[2];
  if (pipe(said) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    if (orphan && fork() != 0) _exit(0);
    if (way != "group") setsid();
    const pid_t self = getpid();
    if (write(said[1], &self, sizeof self) != sizeof self) _exit(1);
    close(said[1]);
    Sleep300();
    _exit(0);
  }
  close(said[1]);
  pid_t left = -1;
  if (child > 0 && read(said[0], &left, sizeof left) != sizeof left) left = -1;
  close(said[0]);
  if (child > 0 && orphan) waitpid(child, nullptr, 0);
  return left > 0 ? std::to_string(left) : "";
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
    Sleep300();
    return 0;
  }
  if (argc != 4) {
    std::fputs("usage: process_leaver WAY FILE end|wait\n", stderr);
    return 2;
  }
  const std::string left = Leave(argv[1]);
  if (left.empty()) {
    std::fprintf(stderr, "process_leaver: left nothing the way %s\n", argv[1]);
    return 1;
  }
  if (!Note(argv[2], left + "\n")) {
    std::fprintf(stderr, "process_leaver: cannot write %s\n", argv[2]);
    return 1;
  }
  if (std::strcmp(argv[3], "wait") == 0) Sleep300();
  return 0;
}
