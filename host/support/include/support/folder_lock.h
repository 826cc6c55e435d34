// A run's hold on the folder it writes into: two runs in one aircraft folder
// would write and delete each other's world-object files. The hold is an
// operating-system lock on a file, so it ends with the process, however the
// process ends: a crashed run leaves the file but not the lock.
#pragma once

#include <string>

namespace standin {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks kFileName in the folder, which must exist. False with *error
  // saying why; another holder is named as such.
  bool Acquire(const std::string& folder, std::string* error);
  bool Held() const { return held_; }
  void Release();

  static constexpr const char* kFileName = ".standin-run.lock";

 private:
  bool held_ = false;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace standin
