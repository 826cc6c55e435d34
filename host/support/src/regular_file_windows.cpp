// Regular files opened with CreateFile and checked by its handle.
#include <windows.h>

#include "support/regular_file.h"

namespace standin {

// CreateFileA reports failure with this value and not with null.
const NativeFile kNoFile = INVALID_HANDLE_VALUE;

NativeFile OpenRegularFile(const std::string& path, const FileOpening& how,
                           std::string* why, OpenFailure* failure) {
  OpenFailure ignored;
  if (!failure) failure = &ignored;
  *failure = OpenFailure::kRefused;
  // With neither read nor write the access is 0, which still lets the handle's attributes be
  // queried.
  const DWORD access =
      (how.read ? GENERIC_READ : 0) | (how.write ? GENERIC_WRITE : 0);
  // OPEN_ALWAYS keeps the content of a file that exists; emptying is left to truncate, after the
  // checks.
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
    // Must precede the attribute query, whose own failure would replace this error.
    const DWORD error = GetLastError();
    // Looks the name up again only to word the refusal; a failed lookup leaves the Windows error
    // number as the text.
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
  // Pipes and consoles are not FILE_TYPE_DISK, so they skip the query and information stays
  // zeroed; the branches that read it run only when known is true.
  const bool known = disk && GetFileInformationByHandle(file, &information);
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
    // Cuts at the file pointer, still 0 here because nothing has been read or written.
    if (how.truncate && !SetEndOfFile(file)) {
      *why = "cannot be emptied (Windows error " +
             std::to_string(GetLastError()) + ")";
      *failure = OpenFailure::kOther;
      // Closed after GetLastError has been put into the text, as closing could change it.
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

int64_t NativeFileSize(NativeFile file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

int64_t ReadNativeFile(NativeFile file, char* into, size_t size) {
  DWORD read = 0;
  // ReadFile takes a 32-bit count, and a bare cast would turn a size of 4 GiB into 0. The cap is 1
  // GiB, so a request for 0x50000000 bytes asks for 0x40000000 and the caller must read on for the
  // rest.
  const DWORD asked = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  return ReadFile(file, into, asked, &read, nullptr) ? read : -1;
}

FileStamp StampOfFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FileStamp stamp;
  // Works by name without opening the file; a missing path or a folder gets the default stamp.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return stamp;
  }
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: high 1
  // and low 5 give 4294967301.
  stamp.size = static_cast<int64_t>(
      (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // In 100 ns since 1601.
  stamp.written = static_cast<int64_t>(
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

}  // namespace standin
