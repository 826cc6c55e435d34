// Child processes with CreateProcess, each in a job of its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "child_process_system.h"
#include "support/child_process.h"

namespace standin {

ChildProcess::~ChildProcess() {
  if (running_) Kill();
  if (process_) CloseHandle(process_);
  // Closing the job ends whatever is still in it.
  if (job_) CloseHandle(job_);
}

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
  // The child and every process it starts go into a job, which ends them
  // all with the check: a plug-in's own processes never outlive it. The
  // child starts suspended so that it starts nothing before it is in.
  job_ = CreateJobObjectA(nullptr, nullptr);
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
  const DWORD failure = GetLastError();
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
  // What the child started goes with it.
  if (job_) TerminateJobObject(job_, 1);
  return true;
}

void ChildProcess::Kill() {
  if (!running_) return;
  if (job_) TerminateJobObject(job_, 1);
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

// Whatever a child starts is in its job.
bool AdoptOrphans(bool) { return true; }

void EndLeftProcesses() {}

std::string OwnProgramPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

// The Windows build draws no plots: no system program is looked for.
const bool kRunsSystemPrograms = false;

std::string SystemProgram(const std::string&) { return ""; }

int RunToEnd(const std::string&, const std::vector<std::string>&,
             const std::string&, const std::string&) {
  return -1;
}

bool OpenOnDesktop(const std::string& file, long* opener) {
  *opener = 0;
  const std::string command = "start \"\" \"" + file + "\"";
  return std::system(command.c_str()) == 0;
}

void ForgetOpener(long) {}

void IgnoreBrokenPipes() {}

const char* const kPlainShellCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@\\";

std::string QuotedShellWord(const std::string& word) {
  return "\"" + word + "\"";
}

std::string DebuggerCommand(const std::string&) { return ""; }

}  // namespace standin
