// A fresh temporary folder as the working directory, for tests whose
// plug-ins write files by relative names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Creates the folder with a data/ folder inside and makes it the working
// directory; the destructor restores the previous one and removes the tree.
class TemporaryWorkingDirectory {
 public:
  TemporaryWorkingDirectory();
  ~TemporaryWorkingDirectory();
  TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
  TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) =
      delete;

  const std::filesystem::path& Path() const { return path_; }
  // Every file and folder in the tree, as generic relative paths, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace testing_support
