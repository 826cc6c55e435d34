// Four-character tags.
//
// A tag is a 32-bit value spelled as four characters, the first character in
// the most significant byte: "subs" is 0x73756273. Object families, object
// types, message ids, data tags, data types and receivers are all tags.
#pragma once

#include <cstdint>

using Tag = uint32_t;

// Builds a tag from a four-character literal at compile time. Shorter texts
// are a compile error: tags that read shorter are padded with spaces ("int ").
template <unsigned N>
constexpr Tag MakeTag(const char (&text)[N]) {
  static_assert(N == 5, "a tag is exactly four characters");
  return (static_cast<Tag>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<Tag>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<Tag>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<Tag>(static_cast<unsigned char>(text[3]));
}

static_assert(MakeTag("subs") == 0x73756273u);

namespace tags {
// Object families.
inline constexpr Tag kSubsystem = MakeTag("subs");
inline constexpr Tag kGauge = MakeTag("gage");
// Message ids.
inline constexpr Tag kGetData = MakeTag("getd");
inline constexpr Tag kSetData = MakeTag("setd");
// Data types.
inline constexpr Tag kInt = MakeTag("int ");
inline constexpr Tag kReal = MakeTag("real");
// Receivers.
inline constexpr Tag kIndicators = MakeTag("indn");
}  // namespace tags
