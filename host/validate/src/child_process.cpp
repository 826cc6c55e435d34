#include "validate/child_process.h"

#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

extern char** environ;
#endif

namespace validate {

ChildProcess::~ChildProcess() {
  if (running_) {
    Kill();
  }
#if defined(_WIN32)
  if (process_) CloseHandle(process_);
#endif
}

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

bool ChildProcess::Start(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& folder,
                         const std::string& errorFile, std::string* why) {
  std::string line = Quoted(program);
  for (const std::string& argument : args) line += " " + Quoted(argument);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE error = CreateFileA(errorFile.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE nothing = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nothing;
  startup.hStdError = error;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr,
                                      nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      folder.c_str(), &startup, &info);
  const DWORD failure = GetLastError();
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    *why = "cannot start " + program + " (Windows error " +
           std::to_string(failure) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  running_ = true;
  return true;
}

bool ChildProcess::WaitFor(int milliseconds) {
  if (!running_) return true;
  if (WaitForSingleObject(process_, static_cast<DWORD>(milliseconds)) !=
      WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  exitCode_ = code;
  running_ = false;
  return true;
}

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
  running_ = false;
  exitCode_ = 1;
}

bool ChildProcess::ExitedCleanly() const { return !running_ && exitCode_ == 0; }

std::string ChildProcess::EndText() const {
  char text[64];
  if (exitCode_ >= 0xC0000000u) {
    std::snprintf(text, sizeof text, "ended with exception 0x%08lX", exitCode_);
  } else {
    std::snprintf(text, sizeof text, "exited with status %lu", exitCode_);
  }
  return text;
}

std::string OwnProgramPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

unsigned long OwnProcessId() { return GetCurrentProcessId(); }

#else

bool ChildProcess::Start(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& folder,
                         const std::string& errorFile, std::string* why) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child finds its scratch folder as its working directory.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int failure = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    *why = "cannot start " + program + ": " + std::strerror(failure);
    return false;
  }
  running_ = true;
  return true;
}

bool ChildProcess::WaitFor(int milliseconds) {
  if (!running_) return true;
  // waitpid has no time limit of its own: look in short steps.
  for (int waited = 0;; waited += 5) {
    const pid_t ended = waitpid(pid_, &status_, WNOHANG);
    if (ended == pid_) {
      running_ = false;
      return true;
    }
    if (waited >= milliseconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  running_ = false;
}

bool ChildProcess::ExitedCleanly() const {
  return !running_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

std::string ChildProcess::EndText() const {
  if (WIFEXITED(status_)) {
    return "exited with status " + std::to_string(WEXITSTATUS(status_));
  }
  if (WIFSIGNALED(status_)) {
    const int signal = WTERMSIG(status_);
    const char* name = strsignal(signal);
    return "killed by signal " + std::to_string(signal) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

std::string OwnProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

unsigned long OwnProcessId() { return static_cast<unsigned long>(getpid()); }

#endif

}  // namespace validate
