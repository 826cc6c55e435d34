/*
 * Walks the chunks of a RIFF WAVE file held in memory and gathers its format fields and the count
 * of sound bytes present. ParseWave checks the 12-byte header, steps from chunk to chunk until it
 * has both fmt and data, and judges the format values only after the walk. The byte readers check
 * no bounds, so the caller must prove the range before each read.
 */
#include "standin/wave_file.h"

#include <algorithm>

namespace standin {

namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr uint64_t kFormatBytes = 16;  // the fields every fmt chunk has

uint16_t U16(const std::string& bytes, uint64_t at) {
  // Each byte passes through uint8_t first, since a signed char of 0x80 or more would spread ones
  // over the high byte. Bytes 0x44 0xAC give 0xAC44, 44100.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t U32(const std::string& bytes, uint64_t at) {
  return static_cast<uint32_t>(U16(bytes, at)) |
         static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
}

bool IdAt(const std::string& bytes, uint64_t at, const char (&id)[5]) {
  return bytes.compare(at, 4, id) == 0;
}

std::optional<WaveInfo> Fail(std::string* why, const char* text) {
  *why = text;
  return std::nullopt;
}

}  // namespace

std::optional<WaveInfo> ParseWave(const std::string& bytes, std::string* why) {
  const uint64_t end = bytes.size();
  if (end < 12 || !IdAt(bytes, 0, "RIFF") || !IdAt(bytes, 8, "WAVE")) {
    return Fail(why, "not a RIFF WAVE file");
  }
  WaveInfo info;
  bool haveFormat = false;
  bool haveData = false;
  uint64_t at = 12;
  while (at + 8 <= end && !(haveFormat && haveData)) {
    const uint64_t size = U32(bytes, at + 4);
    const uint64_t body = at + 8;
    const uint64_t held = end - body;
    if (IdAt(bytes, at, "fmt ") && !haveFormat) {
      if (size < kFormatBytes || held < kFormatBytes) {
        return Fail(why, "the fmt chunk is shorter than 16 bytes");
      }
      info.format = U16(bytes, body);
      info.channels = U16(bytes, body + 2);
      info.sampleRate = U32(bytes, body + 4);
      info.blockAlign = U16(bytes, body + 12);
      info.bitsPerSample = U16(bytes, body + 14);
      haveFormat = true;
    } else if (IdAt(bytes, at, "data") && !haveData) {
      // A data chunk may claim more than the file holds: size 1000 with 600 bytes left counts as
      // 600.
      info.dataBytes = std::min(size, held);
      haveData = true;
    }
    // Chunks are padded to an even length: body 20 with size 5 leads to 26. In 64 bits a huge size
    // cannot wrap round to an earlier chunk; it passes the end and stops the loop.
    at = body + size + (size & 1);
  }
  if (!haveFormat) return Fail(why, "no fmt chunk");
  if (!haveData) return Fail(why, "no data chunk");
  if (info.format != kPcm && info.format != kFloat &&
      info.format != kExtensible) {
    return Fail(why, "compressed sound data (only PCM or float is read)");
  }
  if (info.channels == 0 || info.sampleRate == 0 || info.blockAlign == 0) {
    return Fail(why, "the fmt chunk gives no channels, rate or frame size");
  }
  return info;
}

}  // namespace standin
