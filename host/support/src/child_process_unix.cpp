// Child processes with posix_spawn, fork and waitpid; what runs below a
// process found through /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "child_process_system.h"
#include "support/child_process.h"

extern char** environ;

namespace standin {

namespace {

// The children of running ChildProcesses, which the end of what is left
// spares. Starting a child and ending what is left both hold the lock, so
// that a child just started is never taken for one left behind.
std::mutex childrenLock;
std::set<pid_t> liveChildren;
std::atomic<bool> adoptingOrphans{false};

struct ProcessEntry {
  pid_t id;
  pid_t parent;
  bool running;  // not a zombie waiting to be reaped
};

// Every process the system lists, with its parent.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> found;
  DIR* folder = opendir("/proc");
  if (!folder) return found;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (id <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) continue;  // ended meanwhile
    char line[512];
    const ssize_t length = read(file, line, sizeof line - 1);
    close(file);
    if (length <= 0) continue;
    line[length] = '\0';
    // "id (name) state parent ...", where the name may hold anything.
    const char* nameEnd = std::strrchr(line, ')');
    char state = 0;
    long parent = 0;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %ld", &state, &parent) != 2) {
      continue;
    }
    found.push_back({static_cast<pid_t>(id), static_cast<pid_t>(parent),
                     state != 'Z' && state != 'X' && state != 'x'});
  }
  closedir(folder);
  return found;
}

// The processes below root, through their parents, but those spared and
// what is below them.
std::vector<ProcessEntry> Below(pid_t root, const std::set<pid_t>& spared) {
  std::unordered_map<pid_t, std::vector<ProcessEntry>> children;
  for (const ProcessEntry& process : Processes()) {
    if (process.id != root) children[process.parent].push_back(process);
  }
  std::vector<ProcessEntry> below;
  std::vector<pid_t> parents = {root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcessEntry& child : children[parent]) {
      if (spared.count(child.id)) continue;
      below.push_back(child);
      parents.push_back(child.id);
    }
  }
  return below;
}

// Kills what runs below root (but the spared), again until nothing does:
// one that starts another as it is killed, or whose orphans are handed to
// root, is found the next time round. With reap, root is this process and
// its own children among them are reaped too.
void EndBelow(pid_t root, const std::set<pid_t>& spared, bool reap) {
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool left = false;
    for (const ProcessEntry& process : Below(root, spared)) {
      if (process.running) {
        kill(process.id, SIGKILL);
        left = true;
      }
      if (reap && process.parent == root &&
          waitpid(process.id, nullptr, WNOHANG) == 0) {
        left = true;
      }
    }
    if (!left || std::chrono::steady_clock::now() > giveUp) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool AdoptOrphans(bool adopt) {
  if (!adopt && adoptingOrphans) EndLeftProcesses();
  const bool done =
      prctl(PR_SET_CHILD_SUBREAPER, adopt ? 1UL : 0UL, 0UL, 0UL, 0UL) == 0;
  adoptingOrphans = adopt && done;
  return done;
}

void EndLeftProcesses() {
  const std::lock_guard<std::mutex> hold(childrenLock);
  EndBelow(getpid(), liveChildren, true);
}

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
  std::unique_lock<std::mutex> hold(childrenLock);
  const int failure = posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                                  argv.data(), environ);
  if (failure == 0) liveChildren.insert(pid_);
  hold.unlock();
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
  // waitid has no time limit of its own: look in short steps, from a
  // quarter of a millisecond (a check's child often ends within a few) up
  // to 5. The child is seen to end without being reaped, so that its id
  // still names its group while what it started is ended.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(milliseconds);
  auto step = std::chrono::microseconds(250);
  for (;;) {
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended,
               WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_) {
      EndGroup();
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::microseconds(5000));
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  // Held still, so that it starts nothing more, while what runs below it
  // is ended: gone with the child, it would be out of reach.
  kill(pid_, SIGSTOP);
  EndBelow(pid_, {}, false);
  kill(pid_, SIGKILL);
  EndGroup();
}

void ChildProcess::EndGroup() {
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
  {
    const std::lock_guard<std::mutex> hold(childrenLock);
    liveChildren.erase(pid_);
  }
  // What the child left was handed to this process as it ended.
  if (adoptingOrphans) EndLeftProcesses();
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
