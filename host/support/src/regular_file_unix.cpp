// Regular files opened with open(2), O_NOFOLLOW and fstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/regular_file.h"

namespace standin {

const NativeFile kNoFile = -1;

NativeFile OpenRegularFile(const std::string& path, const FileOpening& how,
                           std::string* why, OpenFailure* failure) {
  OpenFailure ignored;
  // Lets the branches below write *failure without a null test; its value is to be read only when
  // kNoFile comes back.
  if (!failure) failure = &ignored;
  *failure = OpenFailure::kRefused;
  int flags = how.read && how.write ? O_RDWR : how.write ? O_WRONLY : O_RDONLY;
  // Not blocking: a pipe would otherwise hold the open until a peer came.
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (how.create) flags |= O_CREAT;
  if (how.exclusive) flags |= O_CREAT | O_EXCL;
  if (how.append) flags |= O_APPEND;
  if (how.links == LinkRule::kRefuse) flags |= O_NOFOLLOW;
  // The mode counts only when the file is created, and the umask narrows it: 0666 under 022 gives
  // 0644.
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat seen {};
    // lstat does not follow a final link, so it can tell a refused link from other causes of the
    // same error. It only picks the message; the open has already failed.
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
  // Every branch but the last falls through to the close below, so a refused file leaves no
  // descriptor open.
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
    // Clears the one bit in the flags read back, so that O_APPEND survives.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return kNoFile;
}

void CloseNativeFile(NativeFile file) {
  if (file != kNoFile) close(file);
}

int64_t NativeFileSize(NativeFile file) {
  struct stat status {};
  return fstat(file, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

int64_t ReadNativeFile(NativeFile file, char* into, size_t size) {
  for (;;) {
    const ssize_t read = ::read(file, into, size);
    // A signal can interrupt the read before a byte arrives, and it is then tried again. Otherwise
    // the result is the count, 0 at the end or -1; a count below size is no error.
    if (read >= 0 || errno != EINTR) return read;
  }
}

FileStamp StampOfFile(const std::string& path) {
  struct stat status {};
  FileStamp stamp;
  // stat follows links, so a link to a regular file gets its target's stamp; anything else gets
  // the default one.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return stamp;
  }
  stamp.size = static_cast<int64_t>(status.st_size);
  // Nanoseconds since 1970, widened before multiplying: 2 s and 5 ns give 2000000005.
  stamp.written = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                  status.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace standin
