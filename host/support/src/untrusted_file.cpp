// Reading a file an aircraft brings: a regular file within its kind's limit,
// read no further than the limit even if it grows meanwhile.
#include "support/untrusted_file.h"

#include <algorithm>
#include <cerrno>

#include "support/regular_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin {

namespace {

// The file's size, or -1 when it cannot be told.
int64_t SizeOf(NativeFile file) {
#if defined(_WIN32)
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
#else
  struct stat status {};
  return fstat(file, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#endif
}

// Reads up to size bytes; the count read (0 at the end), or -1 on a failure.
int64_t ReadSome(NativeFile file, char* into, size_t size) {
#if defined(_WIN32)
  DWORD read = 0;
  const DWORD asked = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  return ReadFile(file, into, asked, &read, nullptr) ? read : -1;
#else
  for (;;) {
    const ssize_t read = ::read(file, into, size);
    if (read >= 0 || errno != EINTR) return read;
  }
#endif
}

}  // namespace

std::string ByteCountText(uint64_t bytes) {
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> ReadUntrustedFile(const std::string& path,
                                             const FileKind& kind,
                                             std::string* why) {
  FileOpening reading;
  reading.links = kind.followsLinks ? LinkRule::kFollow : LinkRule::kRefuse;
  const NativeFile file = OpenRegularFile(path, reading, why);
  if (file == kNoFile) return std::nullopt;
  struct Closer {
    NativeFile file;
    ~Closer() { CloseNativeFile(file); }
  } closer{file};
  const std::string over = "is larger than the " +
                           ByteCountText(kind.maxBytes) + " allowed for a " +
                           kind.name;
  const int64_t size = SizeOf(file);
  if (size >= 0 && static_cast<uint64_t>(size) > kind.maxBytes) {
    *why = over;
    return std::nullopt;
  }
  // Read to the limit and one byte past it, which tells a file that grew
  // past the limit since it was measured.
  const uint64_t expected = size >= 0 ? static_cast<uint64_t>(size) : 0;
  std::string bytes(static_cast<size_t>(expected) + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kind.maxBytes) break;
      bytes.resize(static_cast<size_t>(
          std::min<uint64_t>(kind.maxBytes + 1, bytes.size() * 2 + 4096)));
    }
    const int64_t read =
        ReadSome(file, bytes.data() + filled, bytes.size() - filled);
    if (read < 0) {
      *why = "cannot be read";
      return std::nullopt;
    }
    if (read == 0) break;
    filled += static_cast<size_t>(read);
  }
  bytes.resize(filled);
  if (bytes.size() > kind.maxBytes) {
    *why = over;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace standin
