/*
 * Turns a session's recording into a named flight beside the aircraft: a definition `<name>.txt`
 * and its snapshot `<name>.expected.jsonl`. SaveFlight checks the name and both targets, copies
 * the aircraft's folder into a private scratch folder, writes the recording there and has this
 * same program run `test --accept` on it in a child process. Only when that child exits cleanly
 * and a snapshot is there are the two files opened in the real folder. What goes wrong comes back
 * as an outcome with an error text, and the scratch folder is removed on every return.
 */
#include "serve/flight_saving.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "support/child_process.h"
#include "support/output_file.h"
#include "support/private_files.h"

namespace standin::serve {

namespace fs = std::filesystem;

namespace {

// Measured in bytes, after SaveFlight has taken off a typed ".txt". The longest file name that can
// result is 64 + 15 = 79, with ".expected.jsonl".
constexpr size_t kMostNameCharacters = 64;
// What the copy of an aircraft's folder may hold: far above a real
// aircraft's bitmaps, sounds and part lists.
constexpr std::uintmax_t kMostCopiedBytes = std::uintmax_t{1} << 30;
// Both limits are inclusive and count regular files only: folders, skipped entries and links add
// nothing.
constexpr size_t kMostCopiedFiles = 100000;

// A file that cannot be opened reads as an empty string. TestFailure relies on this when the child
// left no report.
std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

// Copies the aircraft's folder into `into` but for what a run writes there
// (its data folder, which is made empty) and hidden entries; links are not
// followed. False with *why.
bool CopyAircraftFolder(const fs::path& folder, const fs::path& into,
                        std::string* why) {
  // Shared by all the calls below. A call that succeeds clears it, so it has to be tested before
  // the next one runs.
  std::error_code failure;
  std::uintmax_t bytes = 0;
  size_t files = 0;
  fs::recursive_directory_iterator entry(
      folder, fs::directory_options::skip_permission_denied, failure);
  for (; !failure && entry != fs::recursive_directory_iterator();
       entry.increment(failure)) {
    const fs::path relative = entry->path().lexically_relative(folder);
    // Only the top-level `data` is left out: `data/log.txt` is never reached, while
    // `panel/data/log.txt` is copied.
    const std::string first = relative.begin()->string();
    const bool hidden = entry->path().filename().string().rfind('.', 0) == 0;
    // This is the status of the entry itself, so a link is neither a directory nor a regular file
    // here and falls through both branches uncopied.
    const fs::file_status status = entry->symlink_status(failure);
    if (failure) break;
    if (hidden || (first == "data" && entry.depth() == 0)) {
      // Without this the walk would go on into the skipped folder, and a plain file such as
      // `.cache/list` would be copied to a parent that was never made.
      if (fs::is_directory(status)) entry.disable_recursion_pending();
      continue;
    }
    const fs::path target = into / relative;
    if (fs::is_directory(status)) {
      // The walk gives a directory before its contents, so each file finds its parent already
      // made.
      fs::create_directory(target, failure);
    } else if (fs::is_regular_file(status)) {
      // Added before the copy, so the file that would pass a limit is not copied. On failure the
      // size is the largest value there is, hence the break before the sum is used.
      bytes += entry->file_size(failure);
      if (failure) break;
      if (++files > kMostCopiedFiles || bytes > kMostCopiedBytes) {
        *why =
            "the aircraft's folder holds more than a flight can be run "
            "from (" +
            std::to_string(kMostCopiedFiles) + " files or " +
            std::to_string(kMostCopiedBytes >> 20) + " MiB)";
        return false;
      }
      fs::copy_file(entry->path(), target, failure);
    }
    if (failure) break;
  }
  // Runs only after a walk without error, so that the message below tells of the first failure.
  if (!failure) fs::create_directory(into / "data", failure);
  if (failure) {
    *why = "cannot copy the aircraft's folder to run the flight: " +
           failure.message();
    return false;
  }
  return true;
}

// What a `standin test` that did not accept the flight said of it.
std::string TestFailure(const fs::path& report, const fs::path& errors) {
  std::string said;
  // Parsing without exceptions: a missing or broken report gives a discarded value, which is no
  // object, and the error text is used instead.
  const nlohmann::json parsed =
      nlohmann::json::parse(ReadWhole(report), nullptr, false);
  if (parsed.is_object() && parsed.contains("flights") &&
      parsed["flights"].is_array()) {
    for (const nlohmann::json& flight : parsed["flights"]) {
      if (!flight.is_object()) continue;
      if (flight.contains("details") && flight["details"].is_array()) {
        for (const nlohmann::json& detail : flight["details"]) {
          if (detail.is_string()) {
            said += (said.empty() ? "" : "; ") + detail.get<std::string>();
          }
        }
      }
    }
  }
  // Trailing line ends are cut because the text is put inside the parentheses of a one-line
  // message.
  if (said.empty()) {
    said = ReadWhole(errors);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
      said.pop_back();
    }
  }
  constexpr size_t kMostSaid = 2000;
  if (said.size() > kMostSaid) said = said.substr(0, kMostSaid) + " ...";
  return said;
}

SavedFlight Refused(SavedFlight::Outcome outcome, std::string why) {
  SavedFlight saved;
  saved.outcome = outcome;
  saved.error = std::move(why);
  return saved;
}

// Removes the private folder whatever happened.
struct ScratchHold {
  // Empty until the folder is made, and then the destructor has nothing to remove.
  std::string folder;
  ~ScratchHold() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

}  // namespace

// Returns the first fault found, or an empty string for a usable name. With no separator among the
// allowed characters, the name cannot lead out of the aircraft's folder.
std::string FlightNameFault(const std::string& name) {
  if (name.empty()) return "a flight needs a name";
  if (name.size() > kMostNameCharacters) {
    return "a flight's name is at most " + std::to_string(kMostNameCharacters) +
           " characters";
  }
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                       c == '.';
    if (!plain) {
      return "a flight's name is letters, digits, '-', '_' and '.', a file "
             "name of the aircraft's folder";
    }
  }
  // Reading name[0] needs the empty check above. This also refuses "..", and hidden names, which
  // CopyAircraftFolder would skip.
  if (name[0] == '.' || name[0] == '-') {
    return "a flight's name does not start with '.' or '-'";
  }
  return "";
}

SavedFlight SaveFlight(const FlightSource& source, const std::string& name,
                       bool replace, double timeoutSeconds) {
  using Outcome = SavedFlight::Outcome;
  std::string stem = name;
  const std::string suffix = ".txt";
  // "landing.txt" and "landing" name the same flight. A bare ".txt" is not longer than the suffix,
  // so it stays whole and is refused for its leading '.'.
  if (stem.size() > suffix.size() &&
      stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  const std::string fault = FlightNameFault(stem);
  if (!fault.empty()) return Refused(Outcome::kRefused, fault);
  if (source.recording.empty()) {
    return Refused(Outcome::kRefused, "nothing to save before the first frame");
  }
  const fs::path folder = fs::path(source.aircraft).parent_path();
  const std::string definitionName = stem + ".txt";
  const std::string snapshotName = stem + ".expected.jsonl";
  // Both targets are checked before the costly run. The aircraft's definition and the session's
  // outputs are refused even with `replace`, so those tests come before the one for existing
  // files.
  for (const std::string& file : {definitionName, snapshotName}) {
    const fs::path path = folder / file;
    if (SamePlace(path.string(), source.aircraft)) {
      return Refused(Outcome::kRefused,
                     file +
                         " is the aircraft's own definition: a flight "
                         "never replaces it");
    }
    for (const std::string& output : source.outputs) {
      if (!output.empty() && SamePlace(path.string(), output)) {
        return Refused(Outcome::kRefused,
                       file + " is this session's own output (" + output +
                           "): a flight never replaces it");
      }
    }
    std::error_code failure;
    // Looks at the link itself, so a link whose target is gone still counts as a file in the way.
    if (!fs::exists(fs::symlink_status(path, failure))) continue;
    if (!replace) {
      return Refused(Outcome::kExists,
                     file + " is in the aircraft's folder already");
    }
    const std::string pathFault = OutputPathFault(path.string());
    if (!pathFault.empty()) {
      return Refused(Outcome::kRefused,
                     file + " cannot be replaced: it " + pathFault);
    }
  }

  std::string why;
  // Declared before the child, so the child's destructor runs before the folder is removed.
  ScratchHold scratch;
  if (!NewPrivateFolder("standin-flight-", &scratch.folder, &why)) {
    return Refused(Outcome::kFailed, "cannot run the flight: " + why);
  }
  // A folder below the scratch one, which keeps the report and the error text out of the
  // aircraft's copy.
  const fs::path copy = fs::path(scratch.folder) / "aircraft";
  std::error_code failure;
  fs::create_directory(copy, failure);
  if (failure) {
    return Refused(Outcome::kFailed,
                   "cannot run the flight: " + failure.message());
  }
  if (!CopyAircraftFolder(folder, copy, &why)) {
    return Refused(Outcome::kFailed, why);
  }
  {
    // The flush brings a failed write to light, and the block closes the file before the child
    // reads it. When replacing, this overwrites the copied older definition.
    std::ofstream written(copy / definitionName, std::ios::binary);
    written << source.recording;
    if (!written.flush()) {
      return Refused(Outcome::kFailed,
                     "cannot run the flight: its definition was not written");
    }
  }
  const fs::path report = fs::path(scratch.folder) / "report.json";
  const fs::path errors = fs::path(scratch.folder) / "errors.txt";
  ChildProcess child;
  if (!child.Start(OwnProgramPath(),
                   {"test", definitionName, "--accept", "--modules",
                    source.modules, "--json", report.string()},
                   copy.string(), errors.string(), &why)) {
    return Refused(Outcome::kFailed, "cannot run the flight: " + why);
  }
  // The wait is in milliseconds: 2.5 s waits 2500, though the message, cut to whole seconds, says
  // 2 s. The child is killed before the return removes its folder.
  if (!child.WaitFor(static_cast<int>(timeoutSeconds * 1000))) {
    child.Kill();
    return Refused(Outcome::kFailed,
                   "the flight did not end within " +
                       std::to_string(static_cast<int>(timeoutSeconds)) +
                       " s; nothing written");
  }
  const fs::path snapshot = copy / snapshotName;
  if (!child.ExitedCleanly() || !fs::is_regular_file(snapshot, failure)) {
    const std::string said = TestFailure(report, errors);
    return Refused(Outcome::kFailed,
                   "the flight does not replay as recorded (standin test " +
                       child.EndText() + (said.empty() ? "" : ": " + said) +
                       "); nothing written");
  }

  // Both files complete beside their names before either is renamed in.
  OutputFile definitionFile, snapshotFile;
  // Opening both first means that a target which cannot be opened is found while neither name has
  // been touched.
  if (!definitionFile.Open((folder / definitionName).string(), &why) ||
      !snapshotFile.Open((folder / snapshotName).string(), &why)) {
    return Refused(Outcome::kFailed, "cannot write the flight: " + why);
  }
  definitionFile.Write(source.recording);
  snapshotFile.Write(ReadWhole(snapshot));
  // The definition goes first: if it fails, the snapshot is not committed either.
  if (!definitionFile.Commit(&why)) {
    return Refused(Outcome::kFailed, "cannot write " + definitionName + ": " +
                                         why + "; nothing written");
  }
  SavedFlight saved;
  saved.written.push_back(definitionName);
  // From here one file is already in place, so this failure returns `saved` with that name in
  // `written` instead of going through Refused, and `outcome` keeps its initial value.
  if (!snapshotFile.Commit(&why)) {
    saved.error = "cannot write " + snapshotName + ": " + why + "; " +
                  definitionName +
                  " was written without it, and standin test calls it new";
    return saved;
  }
  saved.outcome = Outcome::kSaved;
  saved.written.push_back(snapshotName);
  return saved;
}

}  // namespace standin::serve
