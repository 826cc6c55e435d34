// RIFF WAVE files built byte by byte, for tests of the host's sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

inline void PutU16(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

inline void PutU32(std::string& bytes, uint32_t value) {
  PutU16(bytes, value & 0xFFFF);
  PutU16(bytes, value >> 16);
}

// One chunk: id, declared size, body (padded to even length unless told).
inline std::string Chunk(const char* id, const std::string& body,
                         bool pad = true) {
  std::string bytes(id, 4);
  PutU32(bytes, static_cast<uint32_t>(body.size()));
  bytes += body;
  if (pad && body.size() % 2) bytes += '\0';
  return bytes;
}

inline std::string FormatBody(uint16_t format, uint16_t channels, uint32_t rate,
                              uint16_t bits) {
  const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
  std::string body;
  PutU16(body, format);
  PutU16(body, channels);
  PutU32(body, rate);
  PutU32(body, rate * blockAlign);
  PutU16(body, blockAlign);
  PutU16(body, bits);
  return body;
}

// "RIFF" size "WAVE" and the chunks; the RIFF size is right.
inline std::string Riff(const std::string& chunks) {
  std::string bytes = "RIFF";
  PutU32(bytes, static_cast<uint32_t>(4 + chunks.size()));
  return bytes + "WAVE" + chunks;
}

// A silent 16-bit mono PCM sound of the given number of frames.
inline std::string PcmWave(uint32_t rate, uint32_t frames) {
  return Riff(Chunk("fmt ", FormatBody(1, 1, rate, 16)) +
              Chunk("data", std::string(frames * 2, '\0')));
}

}  // namespace testing_support
