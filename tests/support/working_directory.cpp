/*
 * Keeps a randomly named folder as the process's working directory for as long as the object
 * lives, and lists its tree on request. The constructor records the old directory before moving,
 * because the destructor has to step back there before it can delete the folder.
 */
#include "working_directory.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

TemporaryWorkingDirectory::TemporaryWorkingDirectory()
    : previous_(fs::current_path()) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("kx9-test-" + std::to_string(random()));
    // create_directory returns false for a name that already exists, so a taken name is passed
    // over and another number is drawn, up to 100 times.
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
  fs::create_directory(path_ / "data");
  fs::current_path(path_);
}

TemporaryWorkingDirectory::~TemporaryWorkingDirectory() {
  std::error_code ignored;
  // Leave first: some platforms refuse to delete the current directory. The error_code overloads
  // keep the destructor from throwing.
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryWorkingDirectory::Entries() const {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    entries.push_back(fs::relative(entry.path(), path_).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace testing_support
