// Processes: other programs run by this one (a child with a time limit, a
// system program run to its end, the desktop's opener) and this process's
// own signals. A child is started with posix_spawn on Linux and with
// CreateProcess on Windows (Wine included). What a child starts in turn
// ends with it: the child leads a process group of its own on Linux and is
// in a job of its own on Windows, and the whole group or job is killed when
// the child ends or is killed.
#pragma once

#include <string>
#include <vector>

namespace standin {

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
  // The handles differ in type per system, so this is the one conditional
  // of the header.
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

// Whether this build runs programs of the system's own (gnuplot): the
// Linux build does, the Windows build does not.
extern const bool kRunsSystemPrograms;
// The named program in a system folder (/usr/bin, /usr/local/bin, ...),
// never looked for through PATH, which may hold the aircraft's folder or
// the one the user stands in; "" when there is none.
std::string SystemProgram(const std::string& name);
// Runs program with args in folder to its end, its standard input empty
// and both its outputs going to log, a file made new in that folder; its
// exit status, or -1 when it did not start or ended by a signal.
int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::string& folder, const std::string& log);

// Hands a file to the desktop's opener (a page to the browser), without
// waiting for it. False when no opener could be started; *opener is what
// to hand to ForgetOpener at the end (0 for nothing).
bool OpenOnDesktop(const std::string& file, long* opener);
// The opener is reaped if it is done; one still running ends on its own.
void ForgetOpener(long opener);

// A write to a pipe or socket whose reader went away fails as an error
// instead of ending the program (SIGPIPE); Windows has no such signal.
void IgnoreBrokenPipes();

// A word of a command line as the system's shell (cmd on Windows) reads it
// back.
std::string ShellWord(const std::string& word);
// The command line that runs command under the system's debugger, "" where
// there is no usual one (Windows).
std::string DebuggerCommand(const std::string& command);

}  // namespace standin
