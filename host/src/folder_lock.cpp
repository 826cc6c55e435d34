/*
 * Keeps two runs from using one folder at once, through a lock on a file in it. Acquire opens or
 * creates the file and tries the lock without waiting; Release, which the destructor also calls,
 * closes it. The file stays behind, so its presence does not mean that a run is active.
 */
#include "standin/folder_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace standin {

namespace {

const char* const kHeldElsewhere =
    " is held by another run in this folder; wait for it to end (a run that "
    "crashed holds nothing)";

}  // namespace

FolderLock::~FolderLock() { Release(); }

#if defined(_WIN32)

bool FolderLock::Acquire(const std::string& folder, std::string* error) {
  // Once held, a further call succeeds without looking at the folder; another folder needs a
  // Release first.
  if (held_) return true;
  const std::string path = folder + "/" + kFileName;
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + " (error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  // All zero, so the lock covers one byte at offset 0, the same byte for every run.
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  1, 0, &whole)) {
    CloseHandle(file);
    *error = path + kHeldElsewhere;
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
  // A flock lasts while any copy of the descriptor is open; O_CLOEXEC keeps a program started by
  // this run from holding it on.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as close may overwrite errno.
    const int why = errno;
    close(fd);
    *error = why == EWOULDBLOCK
                 ? path + kHeldElsewhere
                 : "cannot lock " + path + ": " + std::strerror(why);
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
