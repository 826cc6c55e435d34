// Outputs written beside their place and renamed into it when complete.
#include "support/output_file.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace standin {

namespace {

namespace fs = std::filesystem;

// A name part no other file has yet: the exclusive creation below decides.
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

fs::path FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Creates a new file, never opening one that exists (a link included).
std::FILE* CreateExclusively(const std::string& name) {
#if defined(_WIN32)
  const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
#else
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) ::close(fd);
#endif
  return file;
}

}  // namespace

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
  Abandon();
  const std::string fault = OutputPathFault(path);
  if (!fault.empty()) {
    *error = "cannot write " + path + ": it " + fault;
    return false;
  }
  path_ = path;
  failed_ = false;
  const std::string stem =
      (FolderOf(path) / ("." + fs::path(path).filename().string() + "."))
          .string();
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temporary_ = stem + UniqueSuffix() + ".part";
    file_ = CreateExclusively(temporary_);
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    *error = "cannot write in the folder of " + path;
    temporary_.clear();
    return false;
  }
  return true;
}

void OutputFile::Write(const char* bytes, size_t size) {
  if (!file_ || failed_) return;
  failed_ = std::fwrite(bytes, 1, size, file_) != size;
}

bool OutputFile::Commit(std::string* error) {
  if (!file_) {
    *error = "nothing was written to " + path_;
    return false;
  }
  failed_ |= std::fflush(file_) != 0 || std::ferror(file_) != 0;
  failed_ |= std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed_) {
    *error = "writing " + path_ + " failed";
    Abandon();
    return false;
  }
  const std::string fault = OutputPathFault(path_);
  bool renamed = fault.empty();
#if defined(_WIN32)
  renamed = renamed && MoveFileExA(temporary_.c_str(), path_.c_str(),
                                   MOVEFILE_REPLACE_EXISTING) != 0;
#else
  renamed = renamed && std::rename(temporary_.c_str(), path_.c_str()) == 0;
#endif
  if (!renamed) {
    *error = "cannot put " + path_ + " in place" +
             (fault.empty() ? "" : ": it " + fault);
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

std::string MakeScratchFolder(const std::string& parent, std::string* error) {
  const std::string stem = (fs::path(parent) / ".standin-").string();
#if defined(_WIN32)
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + UniqueSuffix();
    if (CreateDirectoryA(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
#else
  std::string name = stem + "XXXXXX";
  if (mkdtemp(name.data())) return name;
#endif
  *error = "cannot make a scratch folder in " + parent;
  return "";
}

}  // namespace standin
