// A child process with a time limit: posix_spawn and waitpid on Linux,
// CreateProcess and WaitForSingleObject on Windows (Wine included).
#pragma once

#include <string>
#include <vector>

namespace validate {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a child still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with args (not counting the program itself) in folder,
  // its standard output discarded and its standard error written to
  // errorFile. False with *why when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& folder, const std::string& errorFile,
             std::string* why);
  // Waits at most the given time; true once the child has ended.
  bool WaitFor(int milliseconds);
  void Kill();
  // After the end: true when it exited with status 0.
  bool ExitedCleanly() const;
  // After the end: "exited with status 3", "killed by signal 11 (SIGSEGV)",
  // "ended with exception 0xC0000005".
  std::string EndText() const;

 private:
#if defined(_WIN32)
  void* process_ = nullptr;
  unsigned long exitCode_ = 0;
#else
  int pid_ = -1;
  int status_ = 0;
#endif
  bool running_ = false;
};

// The running program's own file, to start it again as a child.
std::string OwnProgramPath();
// The running process's id, for names of scratch files.
unsigned long OwnProcessId();

}  // namespace validate
