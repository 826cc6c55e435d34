/*
 * Runs a plug-in's checks, in this process or in child processes, and gathers their verdicts in
 * one report. ValidatePlugin starts the program again as a child for one check or for all that
 * remain, and polls a result file in which RunChecksAsChild brackets each check with "begin" and
 * "end" lines. When a child ends early, the finished verdicts are kept and the next child starts
 * at the first check without one. Failed and blocked ids travel along, so Blocker judges alike in
 * each process. TryStartInChild takes the same path with the "init" check alone.
 */
#include "validate/validation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "crash_guard.h"
#include "support/child_process.h"
#include "support/private_files.h"
#include "support/process_state.h"
#include "support/regular_file.h"
#include "validate/child_log.h"

namespace standin::validate {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each child's scratch folder, in the temporary folder.
constexpr const char* kScratchPrefix = "standin-validate-";

// Parses the whole file afresh on each call, so a caller polling a live child gets everything
// logged so far, not just the news since the last poll.
ChildLog ReadChildLogFile(const std::string& path) {
  std::ifstream file(path);
  return ReadChildLog(file);
}

// The stream's default format drops trailing zeros: 30.0 becomes "30" and 2.5 stays "2.5", where
// std::to_string would give "30.000000".
std::string Seconds(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

// The scratch folder with its data/ folder and the empty result file, made
// by this process alone.
bool PrepareScratch(const fs::path& folder, const std::string& resultPath,
                    std::string* why) {
  std::error_code failure;
  fs::create_directory(folder / "data", failure);
  if (failure) {
    *why =
        "cannot make " + (folder / "data").string() + ": " + failure.message();
    return false;
  }
  standin::FileOpening creating;
  creating.write = true;
  creating.exclusive = true;
  const standin::NativeFile file =
      standin::OpenRegularFile(resultPath, creating, why);
  // The reason already in *why is wrapped, not lost: the whole right side is built before the
  // assignment replaces it.
  if (file == standin::kNoFile) {
    *why = "cannot make " + resultPath + ": it " + *why;
    return false;
  }
  // Only the file's existence matters here; the child opens it again by name to append.
  standin::CloseNativeFile(file);
  return true;
}

// How to run the one check again in a single process, where a debugger can
// stop at the fault.
std::string RerunAdvice(const Target& target, const RunOptions& options,
                        const std::string& check) {
  // The data folder and seed are repeated so that the rerun works from the same settings, and each
  // word passes through ShellWord so that the line can be pasted into a shell.
  std::string command;
  for (const std::string& word :
       {options.program, std::string("validate"), std::string("--isolation"),
        std::string("none"), std::string("--only"), check,
        std::string("--data"), options.settings.dataFolder,
        std::string("--seed"), std::to_string(options.settings.seed),
        target.path}) {
    command += (command.empty() ? "" : " ") + ShellWord(word);
  }
  const std::string debugged = DebuggerCommand(command);
  if (debugged.empty()) {
    return "to run this check alone in this process, start under a "
           "debugger: " +
           command;
  }
  return "to run this check alone in this process, under a debugger: " +
         debugged;
}

// Each check in turn in this process, without a time limit or a crash
// handler, in a scratch folder as a child would be.
bool ValidateInProcess(const Target& target, const RunOptions& options,
                       PluginReport* report, std::string* error) {
  std::string made;
  if (!NewPrivateFolder(kScratchPrefix, &made, error)) return false;
  const fs::path scratch = made;
  std::error_code failure;
  const fs::path before = fs::current_path(failure);
  // Holds references, so scratch and before must be declared ahead of it and outlive it. The
  // working directory is put back before the folder is deleted, because some platforms refuse to
  // remove a directory that is in use as one.
  struct Restorer {
    const fs::path& folder;
    const fs::path& before;
    ~Restorer() {
      std::error_code ignored;
      fs::current_path(before, ignored);
      fs::remove_all(folder, ignored);
    }
  } restorer{scratch, before};
  fs::create_directory(scratch / "data", failure);
  // Skipped when the folder could not be made, so that failure still holds the first error for the
  // message.
  if (!failure) fs::current_path(scratch, failure);
  if (failure) {
    *error = "cannot work in " + scratch.string() + ": " + failure.message();
    return false;
  }
  for (const CheckInfo* check : options.checks) {
    CheckResult result;
    // Blocker sees only the results gathered so far, so a check has to come after those that can
    // block it.
    const std::string blocker = Blocker(*check, report->results);
    if (!blocker.empty()) {
      result.check = check->id;
      result.verdict = Verdict::kBlocked;
      result.details = {blocker};
    } else {
      result = RunCheck(*check, target, options.settings);
    }
    // What the plug-in started ends with its check.
    EndLeftProcesses();
    report->results.push_back(result);
  }
  return true;
}

}  // namespace

// Returns 2 when the request cannot be carried out and 0 otherwise, whatever the verdicts: those
// travel only through the result file. Each id is looked up before any check runs, so the later
// FindCheck calls need no null test.
int RunChecksAsChild(const ChildCommandLine& request, std::ostream& err) {
  for (const std::string& id : request.checks) {
    if (!FindCheck(id)) {
      err << "standin validate child: no check named " << id << "\n";
      return 2;
    }
  }
  std::FILE* out = std::fopen(request.resultFile.c_str(), "ab");
  if (!out) {
    err << "standin validate child: cannot write the result file "
        << request.resultFile << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  // The guard shares the stream of the "begin" and "end" lines and must be in place before the
  // first check runs plug-in code.
  InstallCrashGuard(out);
  // What a plug-in starts stays below this process, even as an orphan in a
  // session of its own, and ends with its check; where this process ends
  // first, crashed or killed, the validator adopts what it left.
  AdoptOrphans(true);
  // Checks share this process only while it stays as it was: after a check
  // that left it changed, the rest go to a new one.
  const ProcessState clean = CurrentProcessState();
  // The parent sends failed and blocked ids in one list, so a check that was blocked there counts
  // as failed here.
  std::vector<CheckResult> earlier;
  for (const std::string& id : request.failedBefore) {
    CheckResult failed;
    failed.check = id;
    failed.verdict = Verdict::kFail;
    earlier.push_back(failed);
  }
  for (const std::string& id : request.checks) {
    const CheckInfo* check = FindCheck(id);
    std::fprintf(out, "begin %s\n", id.c_str());
    // Flushed before the check runs: a line still in the buffer would be lost if the process died,
    // and the parent starts the check's time limit when it sees this one.
    std::fflush(out);
    CheckResult result;
    const std::string blocker = Blocker(*check, earlier);
    if (!blocker.empty()) {
      result.check = id;
      result.verdict = Verdict::kBlocked;
      result.details = {blocker};
    } else {
      result = RunCheck(*check, request.target, request.settings);
    }
    for (const auto& [word, lines] :
         {std::pair<const char*, const std::vector<std::string>*>{
              "detail", &result.details},
          {"missing", &result.missingFiles}}) {
      for (const std::string& text : *lines) {
        std::string line = text;
        // The file holds one record per line, so a line break inside a text could pass for a new
        // record. The detail "a\nb" goes out as "detail a b".
        for (char& c : line) {
          if (c == '\n' || c == '\r') c = ' ';
        }
        std::fprintf(out, "%s %s\n", word, line.c_str());
      }
    }
    // Written after the details, so a check with an "end" line has its other lines in the file
    // already. %g keeps six significant digits: 0.123456789 is sent as 0.123457.
    std::fprintf(out, "end %s %s %g\n", id.c_str(), VerdictText(result.verdict),
                 result.seconds);
    std::fflush(out);
    EndLeftProcesses();
    earlier.push_back(result);
    // Comparing addresses finds the last element itself, even if an id occurs twice; after it
    // there is nothing left to protect. Leaving early is no error: the parent counts the verdicts
    // it got and gives the rest to a new child.
    if (&id != &request.checks.back() &&
        !CurrentProcessState().ChangesFrom(clean).empty()) {
      break;
    }
  }
  std::fclose(out);
  return 0;
}

// False means that the checks could not be carried out, with the reason in *error; a failed,
// blocked or hung check still gives true and shows in the report. Results gathered before an error
// stay there.
bool ValidatePlugin(const Target& target, const RunOptions& options,
                    PluginReport* report, std::string* error) {
  report->target = target;
  if (options.isolation == Isolation::kNone) {
    return ValidateInProcess(target, options, report, error);
  }
  std::vector<CheckResult>& results = report->results;
  const auto& checks = options.checks;
  // Index of the first check without a result. Each pass of the loop moves it on by at least one
  // or returns, which is what ends the loop.
  size_t next = 0;
  while (next < checks.size()) {
    const CheckInfo& first = *checks[next];
    const std::string blocker = Blocker(first, results);
    if (!blocker.empty()) {
      CheckResult blocked;
      blocked.check = first.id;
      blocked.verdict = Verdict::kBlocked;
      blocked.details = {blocker};
      results.push_back(blocked);
      ++next;
      continue;
    }

    ChildCommandLine request;
    request.target = target;
    request.settings = options.settings;
    // With five checks and next at 2, isolation by check asks for one, and otherwise the child is
    // asked for the remaining three.
    const size_t batch =
        options.isolation == Isolation::kCheck ? 1 : checks.size() - next;
    for (size_t i = next; i < next + batch; ++i) {
      request.checks.push_back(checks[i]->id);
    }
    for (const CheckResult& result : results) {
      if (result.verdict == Verdict::kFail ||
          result.verdict == Verdict::kBlocked) {
        request.failedBefore.push_back(result.check);
      }
    }
    std::string made;
    if (!NewPrivateFolder(kScratchPrefix, &made, error)) return false;
    const fs::path scratch = made;
    request.resultFile = (scratch / "result.txt").string();
    const std::string errorFile = (scratch / "stderr.txt").string();
    // Gone however this child ends.
    struct Remover {
      // Declared before the child, so on each way out of this pass the child object is destroyed
      // first and its folder removed after.
      const fs::path& folder;
      ~Remover() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    } remover{scratch};
    if (!PrepareScratch(scratch, request.resultFile, error)) return false;
    std::vector<std::string> args = {"validate"};
    for (std::string& arg : WriteChildCommand(request)) args.push_back(arg);

    ChildProcess child;
    if (!child.Start(options.program, args, scratch.string(), errorFile,
                     error)) {
      return false;
    }
    // Starting a child can take seconds under an emulator: the time limit
    // of a check runs from its "begin".
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.timeoutSeconds));
    const auto startLimit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(120));
    // The first deadline covers start-up: a limit of 30 s allows 120 s here, a limit of 300 s
    // allows 300 s. From the first "begin" seen, the plain limit applies.
    auto deadline = Clock::now() + std::max(limit, startLimit);
    auto begunAt = Clock::now();
    int begins = 0;
    bool hung = false;
    while (!child.WaitFor(25)) {
      const ChildLog log = ReadChildLogFile(request.resultFile);
      // The count is compared, not the id, so a new check is noticed even when several began
      // between two polls.
      if (log.begins != begins) {
        begins = log.begins;
        begunAt = Clock::now();
        deadline = begunAt + limit;
      }
      // A stop asked for by the caller also sets hung; TryStartInChild tells the two apart by
      // asking again.
      if (Clock::now() > deadline ||
          (options.stopAsked && options.stopAsked())) {
        child.Kill();
        hung = true;
        break;
      }
    }
    // Read once more because the child may have written lines after the last poll and before it
    // ended.
    const ChildLog log = ReadChildLogFile(request.resultFile);
    // Verdicts count only for the checks asked for, in their order: any
    // other line in the file is not this child's, and fails the check due.
    size_t taken = 0;
    bool stray = false;
    for (const CheckResult& result : log.finished) {
      if (taken == request.checks.size()) break;
      // Matched by position. If a, b, d were asked for and a, c, d came back, a counts, b fails,
      // and d goes to the next child.
      if (result.check != request.checks[taken]) {
        CheckResult failed;
        failed.check = request.checks[taken];
        failed.verdict = Verdict::kFail;
        failed.details = {"the check process gave a verdict for \"" +
                          result.check + "\" where " + failed.check +
                          " was due"};
        results.push_back(failed);
        stray = true;
      } else {
        results.push_back(result);
      }
      ++taken;
      if (stray) break;
    }
    next += taken;
    if (stray) continue;
    if (!log.begun.empty()) {
      CheckResult ended;
      ended.check = log.begun;
      ended.verdict = Verdict::kFail;
      ended.unfinished = true;
      // From its "begin" as this process saw it, to within a poll.
      ended.seconds =
          std::chrono::duration<double>(Clock::now() - begunAt).count();
      // Causes are tried in order: a kill from here, a crash noted in the log, and failing both,
      // how the process ended with the tail of its error output.
      if (hung) {
        ended.details.push_back(
            "did not finish within " + Seconds(options.timeoutSeconds) +
            " s: a hang" +
            (log.phase.empty() ? "" : " (in: " + log.phase + ")"));
        ended.details.push_back(RerunAdvice(target, options, log.begun));
      } else if (!log.crash.empty()) {
        ended.details.push_back(
            "crashed: " + log.crash +
            (log.phase.empty() ? "" : " (in: " + log.phase + ")"));
        ended.details.push_back(RerunAdvice(target, options, log.begun));
      } else {
        ended.details.push_back("its process " + child.EndText() +
                                " before a verdict");
        for (const std::string& line : ReadErrorTail(errorFile).lines) {
          ended.details.push_back("  " + line);
        }
      }
      results.push_back(ended);
      ++next;
    } else if (log.finished.empty()) {
      *error = "the check process for " + target.name + " " +
               (hung ? "did not start within the time limit"
                     : child.EndText() + " without running a check");
      for (const std::string& line : ReadErrorTail(errorFile).lines) {
        *error += "\n  " + line;
      }
      // Nothing was begun or finished, so next has not moved; going round again would start the
      // same child for the same checks, perhaps without end.
      return false;
    }
  }
  return true;
}

bool TryStartInChild(const Target& target, const Settings& settings,
                     double timeoutSeconds,
                     const std::function<bool()>& stopAsked, std::string* why) {
  RunOptions options;
  options.settings = settings;
  options.checks = {FindCheck("init")};
  options.isolation = Isolation::kCheck;
  options.timeoutSeconds = timeoutSeconds;
  options.program = OwnProgramPath();
  options.stopAsked = stopAsked;
  PluginReport report;
  if (!ValidatePlugin(target, options, &report, why)) return false;
  for (const CheckResult& result : report.results) {
    // Only an unfinished check counts against the plug-in here: an "init" that ran to its end with
    // a failing verdict still gives true.
    if (!result.unfinished) continue;
    if (stopAsked && stopAsked()) {
      *why = "its start-up was cut short: the caller is ending";
      return false;
    }
    *why = result.details.empty() ? "its start-up did not finish"
                                  : "its start-up " + result.details.front();
    return false;
  }
  return true;
}

}  // namespace standin::validate
