// Private folders with mkdtemp, private files with mode 0600.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/private_files.h"

namespace standin {

namespace fs = std::filesystem;

bool NewPrivateFolder(const std::string& prefix, std::string* folder,
                      std::string* why) {
  std::error_code failure;
  fs::path base = fs::temp_directory_path(failure);
  // Without a usable temporary folder the current one serves.
  if (failure) base = fs::current_path();
  std::string name = (base / (prefix + "XXXXXX")).string();
  // mkdtemp fills in the X's and creates the folder in one step, open to its owner alone.
  if (!mkdtemp(name.data())) {
    *why = "cannot make a scratch folder in " + base.string() + ": " +
           std::strerror(errno);
    return false;
  }
  *folder = name;
  return true;
}

bool CreatePrivateFile(const std::string& path) {
  // The mode applies from creation, so other users have no moment to open the file. O_EXCL makes
  // the call fail if anything, even a link, has the name.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (file < 0) return false;
  close(file);
  return true;
}

}  // namespace standin
