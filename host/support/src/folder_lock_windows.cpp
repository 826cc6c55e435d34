// The run's lock with LockFileEx.
#include <windows.h>

#include "folder_lock_portable.h"
#include "support/folder_lock.h"

namespace standin {

bool FolderLock::Acquire(const std::string& folder, std::string* error) {
  if (held_) return true;
  const std::string path = folder + "/" + kFileName;
  std::string why;
  HANDLE file = OpenRegularFile(path, kLockOpening, &why);
  if (file == kNoFile) {
    *error = "cannot use " + path + " as the run's lock: it " + why;
    return false;
  }
  OVERLAPPED whole{};
  // Locks one byte at offset 0, the same byte for each run, so two runs collide. The byte need not
  // exist in the file, and a taken lock fails at once.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  1, 0, &whole)) {
    CloseHandle(file);
    *error = HeldElsewhere(folder);
    return false;
  }
  // Kept open, since closing the handle would give up the lock.
  file_ = file;
  held_ = true;
  return true;
}

}  // namespace standin
