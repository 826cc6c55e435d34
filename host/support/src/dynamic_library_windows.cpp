// Libraries loaded with LoadLibrary, the program's folder from its module.
#include <windows.h>

#include "support/dynamic_library.h"

namespace standin {

bool DynamicLibrary::Open(const std::string& path, std::string* error) {
  Close();
  // Runs the library's own start-up code before returning; a null handle means that loading or
  // this code failed.
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (!handle_ && error) {
    *error = "cannot load " + path + " (Windows error " +
             std::to_string(GetLastError()) + ")";
  }
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

bool IsLibraryLoaded(const std::string& path) {
  // Works on a copy with backslashes, the separator GetModuleHandle expects: "plugins/a.dll" is
  // looked up as "plugins\a.dll".
  std::string windowsPath = path;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  // This lookup adds no reference to the module, so there is nothing to release, unlike with
  // dlopen.
  return GetModuleHandleA(windowsPath.c_str()) != nullptr;
}

const char* PluginSuffix() { return ".dll"; }

std::string ExecutableFolder() {
  char path[MAX_PATH];
  // A null module means the program itself. On failure the length is 0, the string is empty and
  // the folder becomes ".".
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, length);
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? "." : full.substr(0, slash);
}

}  // namespace standin
