#include "validate/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;
#endif

namespace standin::validate {

namespace fs = std::filesystem;

ChildProcess::~ChildProcess() {
  // Kill also waits, so the child is gone before its handles are closed.
  if (running_) {
    Kill();
  }
#if defined(_WIN32)
  if (process_) CloseHandle(process_);
  // Closing the job ends whatever is still in it.
  if (job_) CloseHandle(job_);
#endif
}

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
  // alone need none: a\b passes as it is.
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
      // Before a quote the parser halves backslashes, so n of them become 2n, plus one to escape
      // the quote itself: one backslash and a quote come out as three backslashes and a quote.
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
  // The TRUE makes both handles below inheritable, without which the child could not use them as
  // its output.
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
  // The child and every process it starts go into a job, which ends them
  // all with the check: a plug-in's own processes never outlive it. The
  // child starts suspended so that it starts nothing before it is in.
  job_ = CreateJobObjectA(nullptr, nullptr);
  // Without a job the check still runs, but then only the child itself can be ended.
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
  }
  const BOOL started =
      CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                     folder.c_str(), &startup, &info);
  // Read before the handles are closed, since CloseHandle may set an error of its own.
  const DWORD failure = GetLastError();
  // The child holds inherited copies; the parent's own are closed whether or not the start worked.
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    *why = "cannot start " + program + " (Windows error " +
           std::to_string(failure) + ")";
    return false;
  }
  if (job_) AssignProcessToJobObject(job_, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  // Kept open until the destructor, because waiting, ending and reading the exit code all need it.
  process_ = info.hProcess;
  running_ = true;
  return true;
}

bool ChildProcess::WaitFor(int milliseconds) {
  if (!running_) return true;
  // Zero milliseconds only looks. False leaves running_ set, so the caller can wait again or call
  // Kill.
  if (WaitForSingleObject(process_, static_cast<DWORD>(milliseconds)) !=
      WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  exitCode_ = code;
  running_ = false;
  // What the child started goes with it.
  if (job_) TerminateJobObject(job_, 1);
  return true;
}

void ChildProcess::Kill() {
  if (!running_) return;
  if (job_) TerminateJobObject(job_, 1);
  // Also ends a child that is in no job.
  TerminateProcess(process_, 1);
  // Termination is only requested above; the wait makes sure that the child has really ended on
  // return.
  WaitForSingleObject(process_, INFINITE);
  running_ = false;
  // A non-zero code, so that a killed child never counts as ended cleanly.
  exitCode_ = 1;
}

bool ChildProcess::ExitedCleanly() const { return !running_ && exitCode_ == 0; }

std::string ChildProcess::EndText() const {
  char text[64];
  // A process ended by an unhandled exception has the exception's code as its exit code, and error
  // codes start at 0xC0000000: an access violation gives 0xC0000005, while a plain exit with 70
  // takes the other branch.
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
  // A failed call returns length 0 and so gives an empty path.
  return std::string(path, length);
}

bool NewScratchFolder(std::string* folder, std::string* why) {
  std::error_code failure;
  fs::path base = fs::temp_directory_path(failure);
  // Without a usable temporary folder the working directory has to do.
  if (failure) base = fs::current_path();
  std::random_device random;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "standin-validate-%08x%08x", random(),
                  random());
    const fs::path tried = base / name;
    // Fails when the name exists, whatever is there.
    if (CreateDirectoryW(tried.wstring().c_str(), nullptr)) {
      *folder = tried.string();
      return true;
    }
    error = GetLastError();
    // Only a name already taken is worth another try; another error would come back each time.
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  *why = "cannot make a scratch folder in " + base.string() +
         " (Windows error " + std::to_string(error) + ")";
  return false;
}

#else

bool ChildProcess::Start(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& folder,
                         const std::string& errorFile, std::string* why) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not change or go away before the
  // spawn.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading standard input gives the child an immediate end of file instead of a wait for the
  // parent's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they are added: opened before the change of folder, a relative
  // errorFile counts from the parent's working directory. O_NOFOLLOW makes the start fail if the
  // path is a symbolic link.
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                   0600);
  // The child finds its scratch folder as its working directory.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child leads a process group of its own, which ends whole with the
  // check: a plug-in's own processes never outlive it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is what lets EndGroup address
  // it as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int failure = posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                                  argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (failure != 0) {
    *why = "cannot start " + program + ": " + std::strerror(failure);
    return false;
  }
  running_ = true;
  return true;
}

bool ChildProcess::WaitFor(int milliseconds) {
  if (!running_) return true;
  // waitid has no time limit of its own: look in short steps. The child is
  // seen to end without being reaped, so that its id still names its group
  // while what it started is ended.
  for (int waited = 0;; waited += 5) {
    siginfo_t ended{};
    // With WNOHANG the call also succeeds when nothing has ended and then leaves si_pid at 0,
    // hence the comparison with pid_.
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended,
               WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_) {
      EndGroup();
      return true;
    }
    // Checked after the look, so a limit of 0 still looks once. A limit of 12 looks at 0, 5, 10
    // and 15 milliseconds and then gives up; `waited` counts the sleeps asked for, not the clock.
    if (waited >= milliseconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  // Reaps the child too, so status_ holds the signal by the time EndText is asked.
  EndGroup();
}

// Signals the group first and reaps second: until waitpid the ended child keeps its pid,
// afterwards the system may give that number to another process. A child that had already ended
// keeps its own exit status, since the signal no longer affects it.
void ChildProcess::EndGroup() {
  kill(-pid_, SIGKILL);
  // A signal to the parent can interrupt the wait, which is then simply repeated.
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
}

bool ChildProcess::ExitedCleanly() const {
  // Death by a signal is not an exit, so it is never clean.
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
  // readlink adds no terminator, so the length bounds the string; a failure gives an empty path.
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

bool NewScratchFolder(std::string* folder, std::string* why) {
  std::error_code failure;
  fs::path base = fs::temp_directory_path(failure);
  if (failure) base = fs::current_path();
  // mkdtemp replaces the six X in place, which is why it gets the string's own buffer and `name`
  // holds the real folder afterwards.
  std::string name = (base / "standin-validate-XXXXXX").string();
  if (!mkdtemp(name.data())) {
    *why = "cannot make a scratch folder in " + base.string() + ": " +
           std::strerror(errno);
    return false;
  }
  *folder = name;
  return true;
}

#endif

}  // namespace standin::validate
