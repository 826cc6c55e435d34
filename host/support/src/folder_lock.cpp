#include "support/folder_lock.h"

#include <filesystem>
#include <system_error>

#include "support/regular_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace standin {

namespace {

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

// The lock file is the aircraft's: a link or anything but a regular file at
// its name is refused, so that taking the lock creates nothing elsewhere.
FileOpening LockOpening() {
  FileOpening how;
  how.write = true;
  how.create = true;
  return how;
}
const FileOpening kLockOpening = LockOpening();

}  // namespace

FolderLock::~FolderLock() { Release(); }

#if defined(_WIN32)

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
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  1, 0, &whole)) {
    CloseHandle(file);
    *error = HeldElsewhere(folder);
    return false;
  }
  handle_ = file;
  held_ = true;
  return true;
}

void FolderLock::Release() {
  if (!held_) return;
  CloseHandle(static_cast<HANDLE>(handle_));  // closing ends the lock
  handle_ = nullptr;
  held_ = false;
}

#else

bool FolderLock::Acquire(const std::string& folder, std::string* error) {
  if (held_) return true;
  const std::string path = folder + "/" + kFileName;
  std::string why;
  const int fd = OpenRegularFile(path, kLockOpening, &why);
  if (fd == kNoFile) {
    *error = "cannot use " + path + " as the run's lock: it " + why;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    close(fd);
    *error = failure == EWOULDBLOCK
                 ? HeldElsewhere(folder)
                 : "cannot lock " + path + ": " + std::strerror(failure);
    return false;
  }
  fd_ = fd;
  held_ = true;
  return true;
}

void FolderLock::Release() {
  if (!held_) return;
  close(fd_);  // closing ends the lock
  fd_ = -1;
  held_ = false;
}

#endif

}  // namespace standin
