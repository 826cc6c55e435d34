// What is wrong with the path given as an aircraft definition, worded alike
// for run and check, with the definition a folder probably holds.
#include <filesystem>
#include <fstream>

#include "commands/commands.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// The one text file directly in `folder` that reads like a definition (it
// names an aircraft or a plug-in early on), or "".
std::string DefinitionIn(const fs::path& folder) {
  std::string found;
  std::error_code failure;
  fs::directory_iterator entries(folder, failure);
  if (failure) return "";
  int looked = 0;
  for (const fs::directory_entry& entry : entries) {
    if (++looked > 200) break;
    if (entry.path().extension() != ".txt" || !entry.is_regular_file(failure)) {
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    std::string start(4096, '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(file.gcount()));
    if (start.find("<airc>") == std::string::npos &&
        start.find("<plug>") == std::string::npos) {
      continue;
    }
    if (!found.empty()) return "";  // more than one: no guess
    // Beside the folder as it was given, with the separator both systems
    // take.
    const std::string given = folder.string();
    found =
        given +
        (given.empty() || given.back() == '/' || given.back() == '\\' ? ""
                                                                      : "/") +
        entry.path().filename().string();
  }
  return found;
}

}  // namespace

std::string AircraftPathFault(const std::string& path) {
  std::error_code failure;
  const fs::file_status status = fs::status(path, failure);
  if (fs::is_regular_file(status)) return "";
  if (fs::is_directory(status)) {
    const std::string definition = DefinitionIn(path);
    return "is a folder, not an aircraft definition" +
           (definition.empty() ? std::string()
                               : "; did you mean " + definition + "?");
  }
  if (!fs::exists(status)) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, failure)) {
      return "no such file (its folder " + parent.string() +
             " does not exist either)";
    }
    return "no such file";
  }
  return "is not a regular file (a device, pipe or socket)";
}

}  // namespace standin::cli
