// Reading a file an aircraft brings: a regular file within its kind's limit,
// read no further than the limit even if it grows meanwhile.
#include "support/untrusted_file.h"

#include <algorithm>

#include "support/regular_file.h"

namespace standin {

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
  const int64_t size = NativeFileSize(file);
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
        ReadNativeFile(file, bytes.data() + filled, bytes.size() - filled);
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
