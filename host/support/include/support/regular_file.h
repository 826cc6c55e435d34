// Opening a file only when it is a regular file (or absent, where the open
// creates it): a device, pipe, socket or folder at the name is refused
// without blocking (a pipe nobody writes would hold the open forever), and
// where the rule says so a link at the name is refused rather than followed.
// The files in an aircraft's data/ folder are opened this way, so that what
// its packer put there cannot make a run read or write elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

enum class LinkRule { kFollow, kRefuse };

struct FileOpening {
  bool read = true;
  bool write = false;
  bool create = false;    // create the file when absent
  bool truncate = false;  // empty it, once it is known to be a regular file
  bool append = false;
  bool exclusive = false;  // fail when it already exists
  LinkRule links = LinkRule::kRefuse;
};

// The system's handle differs in type: the one conditional of this header.
#if defined(_WIN32)
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a file descriptor
#endif
// What OpenRegularFile returns when it fails.
extern const NativeFile kNoFile;

// What is wrong, in a form that follows "path: ".
inline constexpr const char* kIsLinkText =
    "is a link, and a link here is not followed";
inline constexpr const char* kIsFolderText = "is a folder, not a file";
inline constexpr const char* kNotRegularText =
    "is not a regular file (a device, pipe or socket)";
inline constexpr const char* kNoSuchFileText = "no such file";
// The same file has a name elsewhere, which a write here would change.
inline constexpr const char* kHardLinkText =
    "has another name (a hard link), and such a file is not written here";

enum class OpenFailure {
  kAbsent,   // no such file, and it was not to be created
  kRefused,  // a link, folder, device, pipe or socket, or a hard link to write
  kOther,    // the system refused: permissions, a missing folder, ...
};

// The open file, in blocking mode, or kNoFile with *why saying what is
// wrong and *failure (when given) its kind.
NativeFile OpenRegularFile(const std::string& path, const FileOpening& how,
                           std::string* why, OpenFailure* failure = nullptr);
void CloseNativeFile(NativeFile file);
// The open file's size, or -1 when it cannot be told.
int64_t NativeFileSize(NativeFile file);
// Reads up to size bytes; the count read (0 at the end), or -1 on a failure.
int64_t ReadNativeFile(NativeFile file, char* into, size_t size);

// What tells one content of a file from the next without reading it: its
// size and the time of its last write, as finely as the system keeps it
// (std::filesystem's time is whole seconds on Windows, where a build of the
// same size written within the second would look unchanged).
struct FileStamp {
  int64_t size = -1;
  int64_t written = 0;  // in the system's own units
  bool operator==(const FileStamp& other) const {
    return size == other.size && written == other.written;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
// The stamp of the regular file at path, links followed; a stamp of size -1
// when there is none.
FileStamp StampOfFile(const std::string& path);

}  // namespace standin
