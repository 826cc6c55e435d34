// Outputs written beside their place and renamed into it when complete.
#include "support/output_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "output_file_system.h"

namespace standin {

// Seed, counter and clock are mixed so that processes and calls tend to draw different names. A
// clash is not excluded; it costs the caller another attempt.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  std::mt19937 generator(
      seed ^ counter.fetch_add(1) ^
      static_cast<unsigned>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += digits[generator() % 36];
  return suffix;
}

namespace {

namespace fs = std::filesystem;

fs::path FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare "out.png" has no parent, so the current folder stands in.
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

// Returns the end of a sentence that begins with "it", or an empty string when nothing stands in
// the way. A missing file is no fault as long as its folder exists. Links are followed, so a link
// to a folder is refused too.
std::string OutputPathFault(const std::string& path) {
  std::error_code failure;
  const fs::file_status status = fs::status(path, failure);
  if (fs::is_directory(status)) return "is a folder; a folder is not replaced";
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return "is not a regular file (a device, pipe or socket)";
  }
  if (!fs::is_directory(FolderOf(path), failure)) {
    return "is in a folder that does not exist (" + FolderOf(path).string() +
           ")";
  }
  return "";
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  // Opening again drops an output that was not committed.
  Abandon();
  const std::string fault = OutputPathFault(path);
  if (!fault.empty()) {
    *error = "cannot write " + path + ": it " + fault;
    return false;
  }
  path_ = path;
  failed_ = false;
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  // For "out/a.png" the name is "out/.a.png.", ten random characters and ".part".
  const std::string stem =
      (FolderOf(path) / ("." + fs::path(path).filename().string() + "."))
          .string();
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temporary_ = stem + UniqueSuffix() + ".part";
    file_ = CreateExclusively(temporary_);
    // Only a name already taken is worth another try; other errors would repeat.
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    *error = "cannot write in the folder of " + path;
    // The last name tried may be someone else's file. Clearing it keeps Abandon from deleting that
    // file.
    temporary_.clear();
    return false;
  }
  return true;
}

void OutputFile::Write(const char* bytes, size_t size) {
  // After one short write the rest is skipped; the failure is kept until Commit reports it.
  if (!file_ || failed_) return;
  failed_ = std::fwrite(bytes, 1, size, file_) != size;
}

bool OutputFile::Commit(std::string* error) {
  if (!file_) {
    *error = "nothing was written to " + path_;
    return false;
  }
  // Buffered bytes may fail to reach the disk only now, so errors of flushing and closing count as
  // failed writes.
  failed_ |= std::fflush(file_) != 0 || std::ferror(file_) != 0;
  failed_ |= std::fclose(file_) != 0;
  // The stream is gone even if fclose failed, so Abandon must not close it again.
  file_ = nullptr;
  if (failed_) {
    *error = "writing " + path_ + " failed";
    Abandon();
    return false;
  }
  // Checked again, as the target may have changed since Open.
  const std::string fault = OutputPathFault(path_);
  bool renamed = fault.empty();
  renamed = renamed && RenameOver(temporary_, path_);
  if (!renamed) {
    *error = "cannot put " + path_ + " in place" +
             (fault.empty() ? "" : ": it " + fault);
    Abandon();
    return false;
  }
  // The temporary name no longer exists after the rename; forgetting it leaves Abandon nothing to
  // remove.
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool SamePlace(const std::string& a, const std::string& b) {
  // Where a path leads: links followed, "./" and ".." spelt out.
  auto place = [](const std::string& path) {
    std::error_code failure;
    const fs::path absolute = fs::absolute(path, failure);
    fs::path canonical = fs::weakly_canonical(absolute, failure);
    if (failure) canonical = absolute.lexically_normal();
    // A trailing separator leaves an empty last part; dropping it makes "out/" equal "out".
    if (!canonical.has_filename()) canonical = canonical.parent_path();
    return canonical;
  };
  std::error_code failure;
  // Comparing paths also works for files that do not exist yet; equivalent adds two names of one
  // existing file, such as hard links, and is false on error.
  return place(a) == place(b) || fs::equivalent(a, b, failure);
}

}  // namespace standin
