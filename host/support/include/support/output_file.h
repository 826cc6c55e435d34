// Writing a file the user asked for (a trace, a plot, a gauge picture)
// without ever leaving it half written or writing through someone else's
// name: the bytes go to a new file beside it, created exclusively under a
// unique name, and only a complete file is renamed into place. A folder is
// never replaced.
#pragma once

#include <cstdio>
#include <string>

namespace standin {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `path`. False with *error when the
  // path names a folder or something other than a regular file, or its
  // folder cannot take a new file.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const char* bytes, size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Closes the file and renames it onto the path; false with *error when
  // anything failed to write (the path is then left as it was).
  bool Commit(std::string* error);
  // Removes the temporary file; the path is left as it was.
  void Abandon();

 private:
  std::FILE* file_ = nullptr;
  std::string path_, temporary_;
  bool failed_ = false;
};

// Why a file cannot be written at `path`, or "" when it can be: it must not
// be a folder (a folder is never removed or replaced) or a device, pipe or
// socket, and its folder must exist.
std::string OutputPathFault(const std::string& path);

// Whether two paths lead to one file or folder: links followed, "./", ".."
// and a folder's last "/" spelt out, as std::filesystem::equivalent tells
// where it can (on Windows it tells no folders apart). An output never
// takes the place of an input or another output by another spelling.
bool SamePlace(const std::string& a, const std::string& b);

// A new, empty folder with a unique name inside `parent`, made exclusively
// (mkdtemp); "" with *error when it cannot be made.
std::string MakeScratchFolder(const std::string& parent, std::string* error);

}  // namespace standin
