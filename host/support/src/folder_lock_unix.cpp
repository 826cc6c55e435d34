// The run's lock with flock.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "folder_lock_portable.h"
#include "support/folder_lock.h"

namespace standin {

bool FolderLock::Acquire(const std::string& folder, std::string* error) {
  // An object holds one lock at a time; asking again while it is held succeeds without opening
  // anything.
  if (held_) return true;
  const std::string path = folder + "/" + kFileName;
  std::string why;
  const NativeFile fd = OpenRegularFile(path, kLockOpening, &why);
  if (fd == kNoFile) {
    *error = "cannot use " + path + " as the run's lock: it " + why;
    return false;
  }
  // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for the other run.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    close(fd);
    *error = failure == EWOULDBLOCK
                 ? HeldElsewhere(folder)
                 : "cannot lock " + path + ": " + std::strerror(failure);
    return false;
  }
  // The descriptor must stay open as long as the lock is wanted.
  file_ = fd;
  held_ = true;
  return true;
}

}  // namespace standin
