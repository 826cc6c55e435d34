// Private folders under random names in the user's own temporary folder,
// which no other user reads.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "support/private_files.h"

namespace standin {

namespace fs = std::filesystem;

bool NewPrivateFolder(const std::string& prefix, std::string* folder,
                      std::string* why) {
  std::error_code failure;
  fs::path base = fs::temp_directory_path(failure);
  if (failure) base = fs::current_path();
  std::random_device random;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x%08x", random(), random());
    const fs::path tried = base / (prefix + name);
    // Fails when the name exists, whatever is there.
    if (CreateDirectoryW(tried.wstring().c_str(), nullptr)) {
      *folder = tried.string();
      return true;
    }
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  *why = "cannot make a scratch folder in " + base.string() +
         " (Windows error " + std::to_string(error) + ")";
  return false;
}

bool CreatePrivateFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace standin
