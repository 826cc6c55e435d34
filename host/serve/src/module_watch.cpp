/*
 * Notices when watched plug-in files are rebuilt and hands out copies of them to load. Watch
 * records each file's stamp, and Changed, called again and again, compares later stamps with it
 * and names the modules that differ. CopyToLoad then puts the file into a scratch folder, made on
 * first need and deleted with its copies by RemoveCopies or the destructor.
 */
#include "serve/module_watch.h"

#include <filesystem>
#include <system_error>

#include "support/dynamic_library.h"
#include "support/output_file.h"

namespace standin::serve {

namespace fs = std::filesystem;

ModuleWatch::~ModuleWatch() { RemoveCopies(); }

void ModuleWatch::RemoveCopies() {
  if (scratch_.empty()) return;
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
  scratch_.clear();
}

ModuleWatch::Stamp ModuleWatch::StampOf(const std::string& path) {
  return StampOfFile(path);
}

void ModuleWatch::Watch(const std::map<std::string, std::string>& files) {
  watched_.clear();
  for (const auto& [name, path] : files) {
    const Stamp now = StampOf(path);
    // Both stamps start as the present one, so the file as it stands is not reported.
    watched_[name] = {path, now, now};
  }
}

std::vector<std::string> ModuleWatch::Changed() {
  std::vector<std::string> changed;
  for (auto& [name, watched] : watched_) {
    const Stamp now = StampOf(watched.path);
    // A new stamp must be seen on two looks running: with A loaded, looks finding B, B, B report
    // only at the second.
    const bool settled = now == watched.seen;
    watched.seen = now;
    // A file removed, or being written, waits for the next look.
    if (settled && now.size > 0 && now != watched.loaded) {
      watched.loaded = now;
      changed.push_back(name);
    }
  }
  return changed;
}

std::string ModuleWatch::CopyToLoad(const std::string& moduleName,
                                    std::string* why) {
  const auto watched = watched_.find(moduleName);
  if (watched == watched_.end()) {
    *why = "no plug-in " + moduleName + " is watched";
    return "";
  }
  return CopyToLoad(moduleName, watched->second.path, why);
}

std::string ModuleWatch::CopyToLoad(const std::string& moduleName,
                                    const std::string& path, std::string* why) {
  if (scratch_.empty()) {
    std::error_code failure;
    const fs::path temporary = fs::temp_directory_path(failure);
    if (failure) {
      *why = "no temporary folder to load new builds from";
      return "";
    }
    scratch_ = MakeScratchFolder(temporary.string(), why);
    if (scratch_.empty()) return "";
  }
  // The number rises even when a copy fails, so no name repeats: copy_file refuses an existing
  // target.
  const std::string copy =
      (fs::path(scratch_) /
       (moduleName + "-build" + std::to_string(++copies_) + PluginSuffix()))
          .string();
  std::error_code failure;
  fs::copy_file(path, copy, failure);
  if (failure) {
    *why = "cannot copy " + path + ": " + failure.message();
    return "";
  }
  return copy;
}

}  // namespace standin::serve
