// A shared library loaded by file name, unloaded when the owner goes.
#pragma once

#include <string>

namespace standin {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the file; on failure returns false and says why in *error.
  bool Open(const std::string& path, std::string* error);
  // An export by its plain name, or null.
  void* Symbol(const char* name) const;
  // The platform's handle (HMODULE or dlopen handle).
  void* NativeHandle() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr; }
  void Close();

 private:
  void* handle_ = nullptr;
};

// Whether the library at the path is loaded in this process now, by anyone:
// true after Close for one the system does not unload.
bool IsLibraryLoaded(const std::string& path);

// File name suffix of a plug-in on this platform: ".dll" or ".so".
const char* PluginSuffix();
// The folder that holds the running executable.
std::string ExecutableFolder();

}  // namespace standin
