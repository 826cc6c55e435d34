// Opening a file only when it is a regular file (or absent, where the open
// creates it): a device, pipe, socket or folder at the name is refused
// without blocking (a pipe nobody writes would hold the open forever), and
// where the rule says so a link at the name is refused rather than followed.
// The files in an aircraft's data/ folder are opened this way, so that what
// its packer put there cannot make a run read or write elsewhere.
#pragma once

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

}  // namespace standin
