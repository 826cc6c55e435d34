// Output files created with _O_EXCL and put in place with MoveFileEx.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "output_file_system.h"
#include "support/output_file.h"

namespace standin {

std::FILE* CreateExclusively(const std::string& name) {
  // _O_EXCL makes a taken name fail with EEXIST, on which OutputFile::Open tries another.
  // _O_BINARY keeps line feeds in the data from becoming CR LF.
  const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
  // Without the replace flag an existing target would make the move fail. Copying is not allowed
  // either, so a move to another volume fails.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string MakeScratchFolder(const std::string& parent, std::string* error) {
  const std::string stem =
      (std::filesystem::path(parent) / ".standin-").string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + UniqueSuffix();
    // Creation fails on an existing name, so a folder returned here is new. Only a name clash
    // leads to another attempt.
    if (CreateDirectoryA(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *error = "cannot make a scratch folder in " + parent;
  return "";
}

}  // namespace standin
