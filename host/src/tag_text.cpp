/*
 * Converts between a tag and its four characters, the first in the highest byte; bytes outside
 * printable ASCII show as escapes such as \x00.
 */
#include "standin/tag_text.h"

#include <cstdio>

namespace standin {

std::string TagText(Tag tag) {
  if (tag == 0) return "0";
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>(tag >> shift);
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

std::optional<Tag> TagFromText(const std::string& text) {
  if (text.size() > 4) return std::nullopt;
  if (text.empty()) return Tag{0};
  Tag tag = 0;
  // Short text is padded with spaces on the right: "AB" gives 0x41422020.
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c =
        i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    tag = (tag << 8) | c;
  }
  return tag;
}

}  // namespace standin
