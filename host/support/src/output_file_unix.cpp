// Output files created with O_EXCL and put in place with rename(2).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "output_file_system.h"
#include "support/output_file.h"

namespace standin {

std::FILE* CreateExclusively(const std::string& name) {
  // O_EXCL reports a taken name as EEXIST, which OutputFile::Open needs to try another. O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile.
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  // A failed fdopen leaves the descriptor open and still ours.
  if (!file) ::close(fd);
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
  // Replaces the target in one step: a reader finds the old file or the new one.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string MakeScratchFolder(const std::string& parent, std::string* error) {
  std::string name =
      (std::filesystem::path(parent) / ".standin-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so name then holds the folder made.
  if (mkdtemp(name.data())) return name;
  *error = "cannot make a scratch folder in " + parent;
  return "";
}

}  // namespace standin
