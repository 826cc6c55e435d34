// Reading a file an aircraft brings: a regular file within its kind's limit,
// read no further than the limit even if it grows meanwhile.
#include "standin/untrusted_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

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
  namespace fs = std::filesystem;
  std::error_code failure;
  // status() follows links: a link is judged by the file it names.
  const fs::file_status status = fs::status(path, failure);
  if (!fs::exists(status)) {
    *why = "no such file";
    return std::nullopt;
  }
  if (failure) {
    *why = "cannot be read (" + failure.message() + ")";
    return std::nullopt;
  }
  if (fs::is_directory(status)) {
    *why = "is a folder, not a file";
    return std::nullopt;
  }
  if (!fs::is_regular_file(status)) {
    *why = "is not a regular file (a device, pipe or socket)";
    return std::nullopt;
  }
  const uintmax_t size = fs::file_size(path, failure);
  const std::string over = "is larger than the " +
                           ByteCountText(kind.maxBytes) + " allowed for a " +
                           kind.name;
  if (!failure && size > kind.maxBytes) {
    *why = over;
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *why = "cannot be opened";
    return std::nullopt;
  }
  // One byte past the size tells a file that grew since it was measured.
  const uint64_t expected = failure ? kind.maxBytes : size;
  std::string bytes(static_cast<size_t>(expected) + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) {
    *why = "cannot be read";
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(file.gcount()));
  if (bytes.size() > expected) {
    // It grew: read on to the limit, and no further.
    std::string more(static_cast<size_t>(kind.maxBytes - expected), '\0');
    file.read(more.data(), static_cast<std::streamsize>(more.size()));
    bytes.append(more, 0, static_cast<size_t>(file.gcount()));
    if (file.bad() || bytes.size() > kind.maxBytes) {
      *why = over;
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace standin
