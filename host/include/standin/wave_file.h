// The length of a sound, read from the headers of a RIFF WAVE file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace standin {

struct WaveInfo {
  uint16_t format = 0;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;  // bytes per frame, all channels
  uint16_t bitsPerSample = 0;
  uint64_t dataBytes = 0;  // sample bytes the file really holds

  // Whole frames only: a trailing partial frame does not play.
  double Seconds() const {
    return static_cast<double>(dataBytes / blockAlign) / sampleRate;
  }
};

// Reads the "fmt " and "data" chunks from a file's bytes. Chunks in between
// are skipped (with their pad byte when odd-sized); the RIFF size is not
// trusted, and a data chunk that claims more than the file holds counts what
// is there. Only uncompressed formats are taken. Nullopt with *why set when
// the bytes are no usable WAVE file.
std::optional<WaveInfo> ParseWave(const std::string& bytes, std::string* why);

}  // namespace standin
