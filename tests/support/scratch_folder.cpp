/*
 * Claims a uniquely named temporary folder for one test and removes it on destruction. Paths given
 * to the members are taken relative to that folder, and the working directory changes only on
 * request.
 */
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The running test's name, for a reader of the temporary folder.
std::string TestLabel() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string label =
      test ? std::string(test->test_suite_name()) + "-" + test->name()
           : "outside-a-test";
  // Parameterised test names contain slashes, which would act as path separators: "A/B-C/0"
  // becomes "A_B_C_0".
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // Keeps the folder name within common file system limits.
  return label.substr(0, 80);
}

}  // namespace

ScratchFolder::ScratchFolder(Use use) {
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string stem = "kx9-" + TestLabel() + "-";
  // create_directory is false when the name is taken: try another.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / (stem + std::to_string(random()));
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no scratch folder");
  if (use == kWorkingDirectory) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Leave the folder before removing it, since Windows refuses to delete a current directory. The
  // error codes keep the destructor from throwing.
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::PathTo(const std::string& relative) const {
  return (path_ / relative).string();
}

void ScratchFolder::Write(const std::string& relative,
                          const std::string& bytes) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    entries.push_back(fs::relative(entry.path(), path_).generic_string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace testing_support
