#include "support/folder_lock.h"

#include <filesystem>
#include <system_error>

#include "folder_lock_portable.h"

namespace standin {

// Names the folder in full: the user may run from anywhere, and another
// run of the same aircraft may have been started from somewhere else.
std::string HeldElsewhere(const std::string& folder) {
  std::error_code failure;
  const std::filesystem::path whole =
      std::filesystem::absolute(folder, failure).lexically_normal();
  return (failure ? folder : whole.string()) +
         " is held by another run (its lock " + FolderLock::kFileName +
         " is taken); wait for that run to end (a run that crashed holds "
         "nothing)";
}

namespace {

// The lock file is the aircraft's: a link or anything but a regular file at
// its name is refused, so that taking the lock creates nothing elsewhere.
FileOpening LockOpening() {
  FileOpening how;
  how.write = true;
  how.create = true;
  return how;
}

}  // namespace

const FileOpening kLockOpening = LockOpening();

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
  if (!held_) return;
  CloseNativeFile(file_);  // closing ends the lock
  file_ = kNoFile;
  held_ = false;
}

}  // namespace standin
