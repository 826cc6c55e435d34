#include "validate_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "standin/dynamic_library.h"
#include "validate/catalogue.h"
#include "validate/child_process.h"
#include "validate/reports.h"
#include "validate/validation.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kCouldNotRun = 2;

// A path as the child will find it from its own working folder.
std::string Absolute(const std::string& path) {
  std::error_code failure;
  const fs::path absolute = fs::absolute(path, failure);
  return failure ? path : absolute.lexically_normal().string();
}

// A file path, or a name looked up in the modules folder.
bool Resolve(const std::string& given, const std::string& modules,
             validate::Target* target, std::string* error) {
  const bool isPath = given.find_first_of("/\\") != std::string::npos ||
                      fs::path(given).has_extension();
  const fs::path path =
      isPath ? fs::path(given)
             : fs::path(modules) / (given + standin::PluginSuffix());
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    *error = "no plug-in file " + path.string();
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

}  // namespace

int ValidateCommand(int argc, char** argv) {
  CLI::App app(
      "Runs the conformance checks of this host on each plug-in given, each "
      "check in a child process with a time limit, so that a crash or a hang "
      "fails that check and the run goes on. Exit status: 0 when every check "
      "passed or did not apply, 1 when one failed, 2 when the validation "
      "could not run.",
      "standin validate");
  // Plug-in paths start with "/" in the Windows build under Wine too.
  app.allow_windows_style_options(false);
  std::vector<std::string> plugins;
  std::string modules = standin::ExecutableFolder() + "/modules";
  std::string data = ".";
  bool list = false;
  std::vector<std::string> only, skip;
  std::string json, junit, isolation = "check";
  double timeout = 20;
  unsigned seed = 1;
  std::string childChecks, childFailed, childResult;

  app.add_option("PLUGIN", plugins,
                 "a plug-in file, or a name in the modules folder");
  app.add_option("--modules", modules,
                 "the folder of plug-ins given by name (default: modules "
                 "beside this program)");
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
  app.add_flag("--json{-}", json,
               "write the report as JSON, to standard output or to "
               "--json=FILE");
  app.add_option("--junit", junit, "also write a JUnit XML report to FILE");
  app.add_option("--timeout", timeout, "time limit of each check in seconds")
      ->check(CLI::PositiveNumber);
  app.add_option("--isolation", isolation,
                 "check: a child process per check; plugin: one per plug-in, "
                 "restarted after a crash or hang (for slow process starts)")
      ->check(CLI::IsMember({"check", "plugin"}));
  app.add_option("--seed", seed, "seed of the random keys and clicks");
  // The child's side, started by the validator itself.
  app.add_option("--child-checks", childChecks)->group("");
  app.add_option("--child-failed", childFailed)->group("");
  app.add_option("--child-result", childResult)->group("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& problem) {
    const int status = app.exit(problem);
    return status == 0 ? 0 : kCouldNotRun;
  }

  if (list) {
    for (const validate::CheckInfo& check : validate::Catalogue()) {
      std::cout << check.id << "\n    " << check.summary << "\n";
    }
    return 0;
  }

  validate::Settings settings;
  settings.dataFolder = Absolute(data);
  settings.seed = seed;

  if (!childResult.empty()) {
    validate::ChildRequest request;
    request.settings = settings;
    request.resultFile = childResult;
    std::string error;
    if (plugins.size() != 1 ||
        !Resolve(plugins.front(), modules, &request.target, &error)) {
      return kCouldNotRun;
    }
    request.checks = CLI::detail::split(childChecks, ',');
    if (!childFailed.empty()) {
      request.failedBefore = CLI::detail::split(childFailed, ',');
    }
    return validate::RunChecksAsChild(request);
  }

  if (plugins.empty()) {
    std::cerr << "standin validate: no plug-in given\n" << app.help();
    return kCouldNotRun;
  }
  validate::RunOptions options;
  options.settings = settings;
  options.timeoutSeconds = timeout;
  options.isolation = isolation == "plugin" ? validate::Isolation::kPlugin
                                            : validate::Isolation::kCheck;
  options.program = validate::OwnProgramPath();
  std::string error;
  if (!Select(only, skip, &options.checks, &error)) {
    std::cerr << "standin validate: " << error << "\n";
    return kCouldNotRun;
  }
  std::vector<validate::Target> targets;
  for (const std::string& given : plugins) {
    validate::Target target;
    if (!Resolve(given, modules, &target, &error)) {
      std::cerr << "standin validate: " << error << "\n";
      return kCouldNotRun;
    }
    targets.push_back(target);
  }

  std::vector<validate::PluginReport> reports;
  for (const validate::Target& target : targets) {
    validate::PluginReport report;
    if (!validate::ValidatePlugin(target, options, &report, &error)) {
      std::cerr << "standin validate: " << error << "\n";
      return kCouldNotRun;
    }
    reports.push_back(report);
  }

  if (json == "-") {
    validate::WriteJson(std::cout, reports);
  } else {
    validate::WriteText(std::cout, reports);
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
      std::cerr << "standin validate: cannot write " << path << "\n";
      return kCouldNotRun;
    }
  }
  return validate::AnyFailed(reports) ? kFailed : 0;
}
