// Reading the files an aircraft brings: definitions, streams, bitmaps,
// sounds and world-object definitions all come from whoever packed the
// aircraft, so each is read only when it is a regular file no larger than
// the limit of its kind, and never blocks on a pipe. A definition or trace
// at a link is judged by what the link names; the files in the aircraft's
// data/ folder (streams, bitmaps, sounds, world-object definitions) are
// never read through a link. The limits are listed in
// docs/stand-in-host.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace standin {

struct FileKind {
  const char* name;  // for messages: "aircraft definition", "bitmap", ...
  uint64_t maxBytes;
  bool followsLinks = false;
};

inline constexpr uint64_t kMiB = 1024 * 1024;
inline constexpr FileKind kDefinitionFile{"aircraft definition", 1 * kMiB,
                                          true};
inline constexpr FileKind kStreamFile{"stream", 1 * kMiB};
inline constexpr FileKind kBitmapFile{"bitmap", 16 * kMiB};
inline constexpr FileKind kSoundFile{"sound", 64 * kMiB};
inline constexpr FileKind kWorldObjectFile{"world-object definition", 4096};
// A trace read back by `standin plot`: what a run of hours writes, and a
// bound on the memory its points take.
inline constexpr FileKind kTraceFile{"trace", 64 * kMiB, true};

// The file's bytes, or nullopt with *why saying what is wrong, in a form
// that follows "path: " ("is a folder, not a file", "no such file", ...).
std::optional<std::string> ReadUntrustedFile(const std::string& path,
                                             const FileKind& kind,
                                             std::string* why);

// A count of bytes for messages: "4096 bytes", "1 MiB".
std::string ByteCountText(uint64_t bytes);

}  // namespace standin
