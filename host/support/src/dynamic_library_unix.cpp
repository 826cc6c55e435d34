// Libraries loaded with dlopen, the program's folder from /proc.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "support/dynamic_library.h"

namespace standin {

bool DynamicLibrary::Open(const std::string& path, std::string* error) {
  Close();
  // RTLD_NOW resolves undefined functions here, so a library lacking one fails to open instead of
  // failing at a later call. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && error) {
    const char* why = dlerror();
    *error = why ? why : ("cannot load " + path);
  }
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

bool IsLibraryLoaded(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a handle it finds counts as one more reference, which the
  // dlclose below gives back.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

const char* PluginSuffix() { return ".so"; }

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the length: "/opt/x/host" gives
  // "/opt/x".
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string full(path, static_cast<size_t>(length));
  const size_t slash = full.find_last_of('/');
  return slash == std::string::npos ? "." : full.substr(0, slash);
}

}  // namespace standin
