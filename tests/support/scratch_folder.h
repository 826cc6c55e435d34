// A folder of the running test's own, for files a test writes or a plug-in
// writes by relative names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Made empty under the system's temporary folder with a name no other test
// or test program uses at the same time, and removed with everything in it
// when the helper goes. As the working directory it is the current folder
// until then, and the previous one comes back.
class ScratchFolder {
 public:
  enum Use { kFolder, kWorkingDirectory };

  explicit ScratchFolder(Use use = kFolder);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A file or folder inside, as text.
  std::string PathTo(const std::string& relative) const;
  // Writes the bytes to a file inside, making the folders on its way.
  void Write(const std::string& relative, const std::string& bytes) const;
  // Every file and folder inside, as generic relative paths, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path previous_;  // empty unless the working directory
  std::filesystem::path path_;
};

}  // namespace testing_support
