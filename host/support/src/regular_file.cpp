/*
 * Opens a path as a native handle and hands it over only if it leads to a regular file, with one
 * implementation for Windows and one for POSIX chosen at compile time. Both open first and then
 * judge the open handle, so the verdict is about the thing opened and not about what the name
 * leads to a moment later. Emptying the file waits until those checks have passed. A failure
 * returns kNoFile with a text in *why and its kind in *failure; a handle returned belongs to the
 * caller, who ends it with CloseNativeFile.
 */
#include "support/regular_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin {

namespace {

// The same file has a name elsewhere, which a write here would change.
const char* const kHardLinkText =
    "has another name (a hard link), and such a file is not written here";

}  // namespace

#if defined(_WIN32)

const NativeFile kNoFile = INVALID_HANDLE_VALUE;

NativeFile OpenRegularFile(const std::string& path, const FileOpening& how,
                           std::string* why, OpenFailure* failure) {
  OpenFailure ignored;
  // failure may be null and is then replaced by a local, but why is written unchecked. kRefused
  // also stays in place on success, so *failure means something only beside kNoFile.
  if (!failure) failure = &ignored;
  *failure = OpenFailure::kRefused;
  const DWORD access =
      (how.read ? GENERIC_READ : 0) | (how.write ? GENERIC_WRITE : 0);
  // exclusive wins over create: with both set, a file that exists makes the open fail.
  const DWORD disposition = how.exclusive ? CREATE_NEW
                            : how.create  ? OPEN_ALWAYS
                                          : OPEN_EXISTING;
  // Opening the reparse point itself is how a link shows as one; a folder
  // opens only with backup semantics, and then shows as a folder.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  if (how.links == LinkRule::kRefuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken before GetFileAttributesA, which can overwrite the last error.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      *why = kNoSuchFileText;
      *failure = OpenFailure::kAbsent;
    } else if (attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               how.links == LinkRule::kRefuse) {
      *why = kIsLinkText;
    } else if (attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = kIsFolderText;
    } else {
      *why = "cannot be opened (Windows error " + std::to_string(error) + ")";
      *failure = OpenFailure::kOther;
    }
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool known = disk && GetFileInformationByHandle(file, &information);
  // A link to a folder carries both attributes, so the link test comes before the folder test. The
  // hard link count matters only for writing, since reading changes nothing under the other name.
  if (!known) {
    *why = kNotRegularText;
  } else if (how.links == LinkRule::kRefuse &&
             (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *why = kIsLinkText;
  } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    *why = kIsFolderText;
  } else if (how.links == LinkRule::kRefuse && how.write &&
             information.nNumberOfLinks > 1) {
    *why = kHardLinkText;
  } else {
    // A newly opened handle stands at offset 0, so ending the file there empties it.
    if (how.truncate && !SetEndOfFile(file)) {
      *why = "cannot be emptied (Windows error " +
             std::to_string(GetLastError()) + ")";
      *failure = OpenFailure::kOther;
      CloseHandle(file);
      return kNoFile;
    }
    return file;
  }
  CloseHandle(file);
  return kNoFile;
}

void CloseNativeFile(NativeFile file) {
  if (file != kNoFile) CloseHandle(file);
}

#else

const NativeFile kNoFile = -1;

NativeFile OpenRegularFile(const std::string& path, const FileOpening& how,
                           std::string* why, OpenFailure* failure) {
  OpenFailure ignored;
  if (!failure) failure = &ignored;
  *failure = OpenFailure::kRefused;
  int flags = how.read && how.write ? O_RDWR : how.write ? O_WRONLY : O_RDONLY;
  // Not blocking: a pipe would otherwise hold the open until a peer came.
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (how.create) flags |= O_CREAT;
  // O_EXCL needs O_CREAT to have a defined effect, so exclusive sets both and works without
  // create.
  if (how.exclusive) flags |= O_CREAT | O_EXCL;
  if (how.append) flags |= O_APPEND;
  if (how.links == LinkRule::kRefuse) flags |= O_NOFOLLOW;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Kept before lstat, which may set errno itself.
    const int error = errno;
    struct stat seen {};
    const bool exists = lstat(path.c_str(), &seen) == 0;
    if (error == ENOENT) {
      *why = kNoSuchFileText;
      *failure = OpenFailure::kAbsent;
    } else if (how.links == LinkRule::kRefuse && exists &&
               S_ISLNK(seen.st_mode)) {
      *why = kIsLinkText;
    } else if (error == EISDIR) {
      *why = kIsFolderText;
    } else if (error == ENXIO || error == ENODEV || error == EOPNOTSUPP) {
      // A pipe with no reader, or a socket.
      *why = kNotRegularText;
    } else {
      *why = std::string("cannot be opened (") + std::strerror(error) + ")";
      *failure = OpenFailure::kOther;
    }
    return kNoFile;
  }
  struct stat status {};
  // Asks the descriptor rather than the path, so a rename since the open cannot swap the file
  // being judged. ftruncate comes last in the chain: O_TRUNC in the open would have emptied a
  // hard-linked file before it was refused.
  if (fstat(fd, &status) != 0) {
    *why = std::string("cannot be examined (") + std::strerror(errno) + ")";
    *failure = OpenFailure::kOther;
  } else if (S_ISDIR(status.st_mode)) {
    *why = kIsFolderText;
  } else if (!S_ISREG(status.st_mode)) {
    *why = kNotRegularText;
  } else if (how.links == LinkRule::kRefuse && how.write &&
             status.st_nlink > 1) {
    *why = kHardLinkText;
  } else if (how.truncate && ftruncate(fd, 0) != 0) {
    *why = std::string("cannot be emptied (") + std::strerror(errno) + ")";
    *failure = OpenFailure::kOther;
  } else {
    // O_NONBLOCK was only for the open; the other status flags, O_APPEND among them, are kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return kNoFile;
}

void CloseNativeFile(NativeFile file) {
  if (file != kNoFile) close(file);
}

#endif

}  // namespace standin
