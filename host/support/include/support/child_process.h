// Processes: other programs run by this one (a child with a time limit, a
// system program run to its end, the desktop's opener) and this process's
// own signals. A child is started with posix_spawn on Linux and with
// CreateProcess on Windows (Wine included). What a child starts in turn
// ends with it. On Windows the child is in a job of its own, killed whole
// when the child ends or is killed. On Linux the child leads a process
// group of its own, killed whole likewise; a child that is killed has
// whatever runs below it ended first (found through /proc, wherever it
// moved: another group, a session of its own); and what leaves the child's
// tree altogether, as an orphan or when the child ends, is ended where
// this process adopts orphans (AdoptOrphans) or by the child itself
// (EndLeftProcesses).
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
  // Kills what is left of the child's group, then reaps the child and,
  // where this process adopts orphans, what the child left.
  void EndGroup();
  int pid_ = -1;
  int status_ = 0;
#endif
  bool running_ = false;
};

// This process becomes (true) or stops being (false) the one that
// orphans below it are handed to, in place of the system's first process:
// a child subreaper on Linux. While it is, each ChildProcess that ends also
// ends what was handed to this process and is not a running ChildProcess
// (EndLeftProcesses), so that nothing a child leaves outlives it, however
// the child ended. Only for a process whose children are all
// ChildProcesses (the validator and its check children), never one whose
// other children must outlive a ChildProcess (the desktop's opener: the
// browser would be ended with the next child). Stopping ends what was
// handed to it first. False when the system cannot (an emulator without
// it): then only what is still below a child is found. On Windows there is
// nothing to do: the job holds whatever a child starts.
bool AdoptOrphans(bool adopt);
// Ends and reaps every process below this one (started by it, or handed to
// it as an orphan) but the running ChildProcesses and what runs below
// them: a child's last act, so that nothing it started outlives it. Gives
// up on a process the system does not end within a few seconds. Nothing to
// do on Windows, where a job holds the child.
void EndLeftProcesses();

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
