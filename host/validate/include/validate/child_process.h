// A child process with a time limit: posix_spawn and waitpid on Linux,
// CreateProcess and WaitForSingleObject on Windows (Wine included). What the
// child starts in turn ends with it: the child leads a process group of its
// own on Linux and is in a job of its own on Windows, and the whole group or
// job is killed when the child ends or is killed.
#pragma once

#include <string>
#include <vector>

namespace standin::validate {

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
  void* job_ = nullptr;
  unsigned long exitCode_ = 0;
#else
  // Kills what is left of the child's group, then reaps the child.
  void EndGroup();
  int pid_ = -1;
  int status_ = 0;
#endif
  bool running_ = false;
};

// The running program's own file, to start it again as a child.
std::string OwnProgramPath();
// Makes a folder of this process's own in the temporary folder, under a
// name nobody could foresee: a name that exists already (planted there,
// say) is never used. False with *why when none can be made.
bool NewScratchFolder(std::string* folder, std::string* why);

}  // namespace standin::validate
