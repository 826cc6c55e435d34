// standin validate: the conformance checks of plug-ins, and the child that
// runs them.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "standin/dynamic_library.h"
#include "validate/catalogue.h"
#include "validate/child_command.h"
#include "validate/child_process.h"
#include "validate/reports.h"
#include "validate/validation.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// Exit statuses shared by the validator and its child. A check that failed (1) is kept apart from
// a validation that could not be carried out (2), so a script can tell a bad plug-in from a bad
// command line.
constexpr int kFailed = 1;
constexpr int kCouldNotRun = 2;

// A path as the child will find it from its own working folder.
std::string Absolute(const std::string& path) {
  // The error_code overload does not throw; on failure the path is used as given. Normalising is
  // textual, so "/work/./a/../b.so" becomes "/work/b.so" without a look at links.
  std::error_code failure;
  const fs::path absolute = fs::absolute(path, failure);
  return failure ? path : absolute.lexically_normal().string();
}

// A file path, or a name looked up in the modules folder.
bool Resolve(const std::string& given, const std::string& modules,
             validate::Target* target, std::string* error) {
  // A separator or an extension makes it a path; a bare word is a name. So "gauge" becomes
  // modules/gauge plus PluginSuffix(), while "./gauge" and "gauge.so" are used as they stand.
  const bool isPath = given.find_first_of("/\\") != std::string::npos ||
                      fs::path(given).has_extension();
  const fs::path path =
      isPath ? fs::path(given) : fs::path(modules) / (given + PluginSuffix());
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    *error = "no plug-in file " + path.string();
    return false;
  }
  target->name = path.stem().string();
  target->path = Absolute(path.string());
  return true;
}

// Turns --only and --skip into the checks to run, in the catalogue's order whatever order the ids
// were given in. The result holds pointers into what Catalogue() returns, so that must live until
// the run is over. An empty only selects everything, and an id in both lists is skipped.
bool Select(const std::vector<std::string>& only,
            const std::vector<std::string>& skip,
            std::vector<const validate::CheckInfo*>* checks,
            std::string* error) {
  // Every id of both lists is looked up first, so a misspelt one ends the command with nothing
  // added to checks instead of quietly changing the selection.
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

// The parent's path: parse, settle the checks and every target, validate the plug-ins one by one,
// then write the reports. A step that fails returns 2 at once, so reports come out only when all
// plug-ins were validated.
int ValidatePlugins(const std::vector<std::string>& arguments,
                    std::ostream& out, std::ostream& err) {
  // A child's command line is for ParseChildCommand, so it has to be caught before CLI11 sees it.
  if (validate::IsChildCommand(arguments)) return RunChild(arguments, err);

  CLI::App app(
      "Runs the conformance checks of this host on each plug-in given, each "
      "check in a child process with a time limit, so that a crash or a hang "
      "fails that check and the run goes on. Exit status: 0 when every check "
      "passed or did not apply, 1 when one failed, 2 when the validation "
      "could not run.",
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
  app.add_option("--data", data,
                 "the folder the plug-ins' relative file names (streams, "
                 "bitmaps) are read from (default: the current folder)");
  app.add_flag("--list", list, "print the checks and exit");
  // One argument per --only: "--only a,b gauge" gives the ids a and b and leaves gauge as a
  // plug-in. Without allow_extra_args(false) the option would swallow gauge too.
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
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& problem) {
    // exit() prints the help or the message. Help gives 0; CLI11's own error codes start at 100
    // and are folded into 2 to keep the documented statuses.
    const int status = app.exit(problem, out, err);
    return status == 0 ? 0 : kCouldNotRun;
  }

  if (list) {
    for (const validate::CheckInfo& check : validate::Catalogue()) {
      out << check.id << "\n    " << check.summary << "\n";
    }
    return 0;
  }

  // PLUGIN is not marked required, since --list above must work without one; the demand is made
  // here instead.
  if (plugins.empty()) {
    err << "standin validate: no plug-in given\n" << app.help();
    return kCouldNotRun;
  }
  validate::RunOptions options;
  options.settings.dataFolder = Absolute(data);
  options.settings.seed = seed;
  options.timeoutSeconds = timeout;
  options.isolation = isolation == "plugin" ? validate::Isolation::kPlugin
                                            : validate::Isolation::kCheck;
  options.program = validate::OwnProgramPath();
  std::string error;
  if (!Select(only, skip, &options.checks, &error)) {
    err << "standin validate: " << error << "\n";
    return kCouldNotRun;
  }
  std::vector<validate::Target> targets;
  // All names are resolved before the first plug-in is run, so a misspelt last one costs no
  // waiting.
  for (const std::string& given : plugins) {
    validate::Target target;
    if (!Resolve(given, modules, &target, &error)) {
      err << "standin validate: " << error << "\n";
      return kCouldNotRun;
    }
    targets.push_back(target);
  }

  std::vector<validate::PluginReport> reports;
  for (const validate::Target& target : targets) {
    validate::PluginReport report;
    // False means the validation itself broke down and drops the reports gathered so far; a check
    // that merely failed is in the report and counts at the end.
    if (!validate::ValidatePlugin(target, options, &report, &error)) {
      err << "standin validate: " << error << "\n";
      return kCouldNotRun;
    }
    reports.push_back(report);
  }

  if (json == "-") {
    validate::WriteJson(out, reports);
  } else {
    validate::WriteText(out, reports);
  }
  // Standard output has had its one report above; these are the files beside it. With a bare
  // --json the path is emptied here, or a file named "-" would be written. With --json=r.json
  // --junit r.xml, out has the text and both files are written.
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
  return validate::AnyFailed(reports) ? kFailed : 0;
}

}  // namespace standin::cli
