// Child processes with posix_spawn, fork and waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include "child_process_system.h"
#include "support/child_process.h"

extern char** environ;

namespace standin {

ChildProcess::~ChildProcess() {
  if (running_) Kill();
}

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
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                   0600);
  // The child finds its scratch folder as its working directory.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child leads a process group of its own, which ends whole with the
  // check: a plug-in's own processes never outlive it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int failure = posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                                  argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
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
  // waitid has no time limit of its own: look in short steps. The child is
  // seen to end without being reaped, so that its id still names its group
  // while what it started is ended.
  for (int waited = 0;; waited += 5) {
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended,
               WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_) {
      EndGroup();
      return true;
    }
    if (waited >= milliseconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  EndGroup();
}

void ChildProcess::EndGroup() {
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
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

const bool kRunsSystemPrograms = true;

std::string SystemProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin",
                             "/opt/local/bin", "/opt/homebrew/bin"}) {
    const std::string candidate = std::string(folder) + "/" + name;
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::string& folder, const std::string& log) {
  // Everything the child needs is made before the fork: after it, the
  // child calls only what is safe there.
  const std::string name = program.substr(program.rfind('/') + 1);
  std::vector<char*> arguments = {const_cast<char*>(name.c_str())};
  for (const std::string& argument : args) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (chdir(folder.c_str()) != 0 || input < 0) _exit(127);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0) {
      _exit(127);
    }
    execv(program.c_str(), arguments.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OpenOnDesktop(const std::string& file, long* opener) {
  *opener = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = file;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t started = 0;
  const int failure =
      posix_spawnp(&started, "xdg-open", &quiet, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failure != 0) return false;
  *opener = started;
  return true;
}

void ForgetOpener(long opener) {
  if (opener > 0) waitpid(static_cast<pid_t>(opener), nullptr, WNOHANG);
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

const char* const kPlainShellCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@";

std::string QuotedShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string DebuggerCommand(const std::string& command) {
  return "gdb --args " + command;
}

}  // namespace standin
