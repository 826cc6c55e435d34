// standin validate: the conformance checks of plug-ins, and the child that
// runs them.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "support/child_process.h"
#include "support/dynamic_library.h"
#include "support/output_file.h"
#include "validate/catalogue.h"
#include "validate/child_command.h"
#include "validate/reports.h"
#include "validate/validation.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kCouldNotRun = 2;

// A path as the child will find it from its own working folder.
std::string Absolute(const std::string& path) {
  std::error_code failure;
  fs::path absolute = fs::absolute(path, failure).lexically_normal();
  if (failure) return path;
  // "." is the folder itself, without a separator after it.
  if (!absolute.has_filename() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();
  }
  return absolute.string();
}

// Why a file is not a library this program can load, from its first bytes;
// "" when it starts as one does. The plug-in is never loaded here: its code
// runs only in the check processes.
std::string NotALibrary(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(512, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  std::string foreign;
  if (StartsAsLibrary(head, &foreign)) return foreign;
  if (head.empty()) return "it is empty";
  if (head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
    return "it is a PNG image, not a library";
  }
  const bool text = std::all_of(head.begin(), head.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t';
  });
  if (text) return "it is text, not a library";
  return "it does not start as a library does (ELF on Linux, PE on "
         "Windows)";
}

// A file path, or a name looked up in the modules folder.
bool Resolve(const std::string& given, const std::string& modules,
             validate::Target* target, std::string* error) {
  const bool isPath = given.find_first_of("/\\") != std::string::npos ||
                      fs::path(given).has_extension();
  const fs::path path =
      isPath ? fs::path(given) : fs::path(modules) / (given + PluginSuffix());
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    *error = "no plug-in file " + path.string();
    return false;
  }
  const std::string notALibrary = NotALibrary(path);
  if (!notALibrary.empty()) {
    *error = path.string() + " is not a plug-in: " + notALibrary;
    return false;
  }
  target->name = path.stem().string();
  target->path = Absolute(path.string());
  return true;
}

bool Select(const std::vector<std::string>& only,
            const std::vector<std::string>& skip,
            std::vector<const validate::CheckInfo*>* checks,
            std::string* error) {
  for (const auto* list : {&only, &skip}) {
    for (const std::string& id : *list) {
      if (!validate::FindCheck(id)) {
        *error = "no check named " + id + " (see --list)";
        return false;
      }
    }
  }
  auto listed = [](const std::vector<std::string>& ids, const char* id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  for (const validate::CheckInfo& check : validate::Catalogue()) {
    if (!only.empty() && !listed(only, check.id)) continue;
    if (listed(skip, check.id)) continue;
    checks->push_back(&check);
  }
  return true;
}

// The files a plug-in named that the data folder lacks, each as "NAME,
// looked for as PATH".
std::vector<std::string> MissingFiles(const validate::PluginReport& report,
                                      const std::string& data) {
  std::vector<std::string> names;
  for (const validate::CheckResult& result : report.results) {
    for (const std::string& name : result.missingFiles) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  std::vector<std::string> missing;
  for (std::string name : names) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!fs::path(path).is_absolute()) path = Absolute(data) + "/" + path;
    missing.push_back(name + ", looked for as " + path);
  }
  return missing;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : "; ") + item;
  }
  return text;
}

// Said before its verdicts: without its aircraft's files a plug-in fails
// to start, or starts with nothing to do.
std::vector<std::string> DataFolderNotes(
    const std::vector<std::string>& missing, const std::string& pluginName,
    const std::string& data, bool dataGiven) {
  if (missing.empty()) return {};
  const std::string folder = Absolute(data);
  if (!dataGiven) {
    return {"data folder missing: " + pluginName + " opens " + Listed(missing) +
            "; no data folder was given, so the current folder was used; "
            "give the aircraft's folder with --data FOLDER"};
  }
  return {"the data folder " + folder + " lacks what " + pluginName +
          " opens: " + Listed(missing) +
          "; give the aircraft's folder with --data FOLDER"};
}

// The child's side, started by the validator itself: anything wrong with
// its command line is said on err, which the parent quotes.
int RunChild(const std::vector<std::string>& arguments, std::ostream& err) {
  validate::ChildCommandLine command;
  std::string why;
  if (!validate::ParseChildCommand(arguments, &command, &why)) {
    err << "standin validate child: " << why << "\n";
    return kCouldNotRun;
  }
  std::error_code failure;
  if (!fs::is_regular_file(command.target.path, failure)) {
    err << "standin validate child: no plug-in file " << command.target.path
        << "\n";
    return kCouldNotRun;
  }
  return validate::RunChecksAsChild(command, err);
}

}  // namespace

int ValidatePlugins(const std::vector<std::string>& arguments,
                    std::ostream& out, std::ostream& err) {
  if (validate::IsChildCommand(arguments)) return RunChild(arguments, err);

  CLI::App app(
      "Runs the conformance checks of this host on each plug-in given, each "
      "check in a child process with a time limit, so that a crash or a hang "
      "fails that check and the run goes on. Exit status: 0 when every check "
      "passed or did not apply, 1 when one failed, 2 when the validation "
      "could not run as asked (a bad option, no such plug-in, or a file a "
      "plug-in opens missing from the data folder).",
      "standin validate");
  // "/path" is a path on either system, never an option.
  app.allow_windows_style_options(false);
  std::vector<std::string> plugins;
  std::string modules = ExecutableFolder() + "/modules";
  std::string data = ".";
  bool list = false;
  std::vector<std::string> only, skip;
  std::string json, junit, isolation = "check";
  double timeout = 20;
  unsigned seed = 1;

  app.add_option("PLUGIN", plugins,
                 "a plug-in file, or a name in the modules folder");
  app.add_option("--modules", modules,
                 "the folder of plug-ins given by name (default: modules "
                 "beside this program)");
  CLI::Option* dataOption =
      app.add_option("--data", data,
                     "the folder the plug-ins' relative file names (streams, "
                     "bitmaps) are read from (default: the current folder)");
  app.add_flag("--list", list, "print the checks and exit");
  app.add_option("--only", only, "run only these checks (comma-separated)")
      ->delimiter(',')
      ->allow_extra_args(false);
  app.add_option("--skip", skip, "leave these checks out (comma-separated)")
      ->delimiter(',')
      ->allow_extra_args(false);
  // --json alone (last, or before another option) or --json - puts the
  // JSON on standard output instead of the text; --json FILE writes it
  // beside the text.
  CLI::Option* jsonOption =
      app.add_option("--json", json,
                     "write the report as JSON: to FILE beside the text "
                     "report (a new file or an earlier JSON report), or "
                     "alone on standard output (--json -, or --json last)")
          ->expected(0, 1)
          ->type_name("[FILE]");
  app.add_option("--junit", junit,
                 "also write a JUnit XML report to FILE (a new file or an "
                 "earlier JUnit report)")
      ->type_name("FILE");
  app.add_option("--timeout", timeout, "time limit of each check in seconds")
      ->check(CLI::PositiveNumber);
  app.add_option("--isolation", isolation,
                 "check: a child process per check; plugin: one per plug-in, "
                 "restarted after a crash or hang (for slow process starts); "
                 "none: every check in this process, without a time limit, "
                 "to run one (--only CHECK) under a debugger")
      ->check(CLI::IsMember({"check", "plugin", "none"}));
  app.add_option("--seed", seed, "seed of the random keys and clicks");
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& problem) {
    const int status = app.exit(problem, out, err);
    return status == 0 ? 0 : kCouldNotRun;
  }

  if (list) {
    for (const validate::CheckInfo& check : validate::Catalogue()) {
      out << check.id << "\n    " << check.summary << "\n";
    }
    return 0;
  }

  if (jsonOption->count() > 0 && json.empty()) json = "-";
  if (plugins.empty()) {
    err << "standin validate: no plug-in given"
        << (json.empty() || json == "-"
                ? ""
                : " (--json took " + json +
                      " as its file: put --json - or --json FILE after the "
                      "plug-ins' names, or give --json=FILE)")
        << "\n"
        << app.help();
    return kCouldNotRun;
  }
  const bool dataGiven = dataOption->count() > 0;
  validate::RunOptions options;
  options.settings.dataFolder = Absolute(data);
  options.settings.seed = seed;
  options.timeoutSeconds = timeout;
  options.isolation = isolation == "plugin" ? validate::Isolation::kPlugin
                      : isolation == "none" ? validate::Isolation::kNone
                                            : validate::Isolation::kCheck;
  options.program = OwnProgramPath();
  std::string error;
  if (!Select(only, skip, &options.checks, &error)) {
    err << "standin validate: " << error << "\n";
    return kCouldNotRun;
  }
  std::vector<validate::Target> targets;
  for (const std::string& given : plugins) {
    validate::Target target;
    if (!Resolve(given, modules, &target, &error)) {
      err << "standin validate: " << error << "\n";
      return kCouldNotRun;
    }
    targets.push_back(target);
  }
  // A report never replaces an input (a plug-in, the data folder) nor a
  // file that is not a report of its kind, so a plug-in's name taken as
  // --json's file ("--json a.so b.so") is refused, not written over.
  const std::string sameFile =
      SameOutputFault({{"--json", json}, {"--junit", junit}});
  if (!sameFile.empty()) {
    err << "standin validate: " << sameFile << "\n";
    return kCouldNotRun;
  }
  for (const auto& [option, report, isReport, kind] :
       {std::tuple{"--json", json, &validate::IsJsonReport, "JSON"},
        std::tuple{"--junit", junit, &validate::IsJunitReport, "JUnit"}}) {
    if (report.empty() || report == "-") continue;
    std::error_code failure;
    std::string fault;
    for (const validate::Target& target : targets) {
      if (SamePlace(report, target.path)) {
        fault = "would replace the plug-in " + target.path;
      }
    }
    if (fault.empty() && !data.empty() && SamePlace(report, data)) {
      fault = "is the data folder the plug-ins read";
    } else if (fault.empty() && !fs::path(report).has_extension() &&
               report.find_first_of("/\\") == std::string::npos &&
               fs::is_regular_file(
                   fs::path(modules) / (report + PluginSuffix()), failure)) {
      fault =
          "is a plug-in's name, not a report file; give the report a "
          "name with an extension (" +
          report + ".json), or --json - for standard output";
    } else if (fault.empty() && fs::is_directory(report, failure)) {
      fault = "is a folder, not a report file";
    } else if (fault.empty() && fs::exists(report, failure) &&
               !isReport(report)) {
      fault = std::string("is a file that is not a ") + kind +
              " report of standin validate; a report replaces only an "
              "earlier report of its kind";
    }
    if (!fault.empty()) {
      err << "standin validate: " << report << " " << fault << " (" << option
          << ")\n";
      return kCouldNotRun;
    }
  }

  // What a check's process leaves when it crashes or is killed is handed
  // to this one, which ends it. Only here: serve opens the browser.
  if (!AdoptOrphans(true)) {
    err << "standin validate: this system hands no orphaned process to "
           "standin (as under an emulator that lacks it), so a process a "
           "plug-in starts is not followed once its parent has ended\n";
  }
  // The plug-ins are validated side by side, each check still in a child
  // of its own: the children mostly wait for each other to start and end,
  // so a few more than the cores run at once.
  std::vector<validate::PluginReport> reports(targets.size());
  std::vector<std::string> errors(targets.size());
  std::vector<char> validated(targets.size(), 0);
  {
    std::atomic<size_t> nextTarget{0};
    // In this process, checks work in the process's one working folder.
    const size_t workers =
        options.isolation == validate::Isolation::kNone
            ? 1
            : std::min<size_t>(
                  targets.size(),
                  std::max(2u, std::thread::hardware_concurrency()) + 2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i) {
      threads.emplace_back([&] {
        for (size_t at = nextTarget++; at < targets.size(); at = nextTarget++) {
          validated[at] = validate::ValidatePlugin(targets[at], options,
                                                   &reports[at], &errors[at]);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Plug-ins whose files the data folder lacks: their checks ran without
  // what the plug-in needs, so the verdicts are not those asked for.
  std::vector<std::string> unrunnable;
  for (size_t at = 0; at < targets.size(); ++at) {
    if (!validated[at]) {
      err << "standin validate: " << errors[at] << "\n";
      return kCouldNotRun;
    }
    validate::PluginReport& report = reports[at];
    const std::vector<std::string> missing = MissingFiles(report, data);
    report.notes =
        DataFolderNotes(missing, report.target.name, data, dataGiven);
    if (!missing.empty()) {
      unrunnable.push_back(report.target.name + " opens " + Listed(missing));
    }
  }

  if (json == "-") {
    validate::WriteJson(out, reports);
  } else {
    validate::WriteText(out, reports);
  }
  for (const auto& [path, write] :
       {std::pair<std::string,
                  void (*)(std::ostream&,
                           const std::vector<validate::PluginReport>&)>{
            json == "-" ? "" : json, &validate::WriteJson},
        {junit, &validate::WriteJunit}}) {
    if (path.empty()) continue;
    std::ofstream file(path);
    write(file, reports);
    if (!file) {
      err << "standin validate: cannot write " << path << "\n";
      return kCouldNotRun;
    }
  }
  out.flush();
  if (!unrunnable.empty()) {
    err << "standin validate: not validated as asked, the plug-ins' files "
           "are missing: "
        << Listed(unrunnable)
        << ". --data FOLDER names the aircraft's folder, the one its "
           "plug-ins' files are in (for the sample aircraft: --data "
           "aircraft/kx9)\n";
    return kCouldNotRun;
  }
  return validate::AnyFailed(reports) ? kFailed : 0;
}

}  // namespace standin::cli
