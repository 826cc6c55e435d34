/*
 * Splits a text into tags, quoted strings and bare words, then lets a reader walk them with one
 * shared position. The constructor that takes text does all the splitting and gathers faults, so a
 * caller can look at them before it reads. Value reads stop at a tag and leave it in place, while
 * a value of the wrong form is consumed, so the next read goes on after it. Warnings go to a
 * handler, if one is set, with the place of the current item.
 */
#include "standin/text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "standin/tag_text.h"

namespace standin {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
         c == '\v';
}

}  // namespace

// Takes items already split, such as TakeItemsToNextTag returns. endLine gives Place a line to
// name when there are no items at all.
TextStream::TextStream(std::string sourceName, std::vector<StreamItem> items,
                       int endLine)
    : sourceName_(std::move(sourceName)),
      items_(std::move(items)),
      endLine_(endLine) {}

// Copies the values out and moves past them. The tag itself stays for NextTag; at a tag or at the
// end the result is empty.
std::vector<StreamItem> TextStream::TakeItemsToNextTag() {
  std::vector<StreamItem> taken;
  while (const StreamItem* item = Peek()) {
    if (item->kind == StreamItem::Kind::kTag) break;
    taken.push_back(*item);
    ++position_;
  }
  return taken;
}

TextStream::TextStream(std::string sourceName, const std::string& text)
    : sourceName_(std::move(sourceName)) {
  static const char* const kRunOver =
      "quoted string opened here runs over a line break, and the quotes "
      "after it do not pair up: is it closed?";
  int line = 1;
  // Skips a UTF-8 byte order mark, which would otherwise become the start of the first word.
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // A quote left open shows only at the end of the file, where the quotes
  // have paired up wrongly since it: the first string that ran over a
  // line break is the likely culprit.
  int firstMultiLineString = 0;
  // Reports the current line, so code that blames an earlier one sets line first.
  auto fail = [&](const std::string& why) { faults_.push_back({line, why}); };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (IsSpace(c)) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '<') {
      // The closing bracket must stand five characters after the opening one, as in <abcd>. A line
      // break among the four is refused, since the jump of six would leave it out of the line
      // count.
      if (i + 5 < text.size() && text[i + 5] == '>' &&
          std::memchr(text.data() + i + 1, '\n', 4) == nullptr) {
        items_.push_back({StreamItem::Kind::kTag, text.substr(i + 1, 4), line});
        i += 6;
      } else {
        fail("a tag is four characters between < and >");
        while (i < text.size() && !IsSpace(text[i])) ++i;
      }
    } else if (c == '"') {
      // There is no escape for a quote inside a string: the next quote closes it.
      const size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        if (firstMultiLineString > 0) {
          line = firstMultiLineString;
          fail(kRunOver);
        } else {
          fail("quoted string is not closed");
        }
        return;
      }
      const std::string body = text.substr(i + 1, close - i - 1);
      items_.push_back({StreamItem::Kind::kString, body, line});
      const int opened = line;
      for (char b : body) line += b == '\n';
      if (line != opened && firstMultiLineString == 0) {
        firstMultiLineString = opened;
      }
      i = close + 1;
    } else {
      // A word ends only at white space, so 12//x is one word with no comment in it.
      size_t end = i;
      while (end < text.size() && !IsSpace(text[end])) ++end;
      // A word with a quote after a string that ran over a line break: the
      // quotes have paired up wrongly since that string opened.
      if (firstMultiLineString > 0 &&
          std::memchr(text.data() + i, '"', end - i) != nullptr) {
        line = firstMultiLineString;
        fail(kRunOver);
        return;
      }
      items_.push_back(
          {StreamItem::Kind::kWord, text.substr(i, end - i), line});
      i = end;
    }
  }
}

// Reads in binary, so line ends stay as they are. An empty file gives an empty string: the failed
// insertion marks contents, and only file is tested.
std::optional<std::string> TextStream::ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return contents.str();
}

const StreamItem* TextStream::Peek() const {
  return AtEnd() ? nullptr : &items_[position_];
}

std::optional<Tag> TextStream::NextTag() {
  const StreamItem* item = Peek();
  if (!item || item->kind != StreamItem::Kind::kTag) return std::nullopt;
  ++position_;
  return TagFromText(item->text);
}

bool TextStream::PeekIsTag(Tag tag) const {
  const StreamItem* item = Peek();
  return item && item->kind == StreamItem::Kind::kTag &&
         TagFromText(item->text) == tag;
}

// Passes over loose values and whole blocks, nested ones included, and counts every item passed. A
// value, a begin tag, a value, an end tag and then another tag give 4, with the position on that
// last tag. An end tag outside such a block stops it, and an unclosed block runs to the end.
int TextStream::SkipToNextTag() {
  int skipped = 0;
  while (const StreamItem* item = Peek()) {
    if (item->kind == StreamItem::Kind::kTag) {
      if (!PeekIsTag(kBeginBlock)) break;
      int depth = 0;
      do {
        if (PeekIsTag(kBeginBlock)) ++depth;
        if (PeekIsTag(kEndBlock)) --depth;
        ++position_;
        ++skipped;
      } while (depth > 0 && !AtEnd());
      continue;
    }
    ++position_;
    ++skipped;
  }
  return skipped;
}

SourcePlace TextStream::Place() const {
  SourcePlace place{sourceName_};
  if (const StreamItem* item = Peek()) {
    place.line = item->line;
  } else if (!items_.empty()) {
    place.line = items_.back().line;
  } else if (endLine_ > 0) {
    place.line = endLine_;
  } else {
    place.atEnd = true;
  }
  return place;
}

std::string TextStream::Where() const { return Place().Text(); }

std::string TextStream::Error() const {
  if (faults_.empty()) return "";
  return sourceName_ + ":" + std::to_string(faults_.front().line) + ": " +
         faults_.front().text;
}

void TextStream::WarnAt(const std::string& text) {
  if (warn_) warn_(Place(), text);
}

const StreamItem* TextStream::TakeValue(const char* what) {
  const StreamItem* item = Peek();
  if (!item) {
    WarnAt(std::string("expected ") + what + ", found the end");
    return nullptr;
  }
  if (item->kind == StreamItem::Kind::kTag) {
    WarnAt(std::string("expected ") + what + ", found <" + item->text + ">");
    return nullptr;
  }
  ++position_;
  return item;
}

bool TextStream::ReadInt(int* value) {
  const StreamItem* item = TakeValue("an integer");
  if (!item) return false;
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(item->text.c_str(), &end, 10);
  // Refuses quoted numbers and trailing text, so 12abc fails at the a. The range test is needed
  // because strtoll reads 64 bits: 3000000000 parses but does not fit.
  if (item->kind != StreamItem::Kind::kWord || end == item->text.c_str() ||
      *end != '\0' || errno == ERANGE ||
      number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    // Stepping back makes the warning name the bad item's line, not the next one's; stepping
    // forward again leaves the item consumed.
    position_--;
    WarnAt("\"" + item->text + "\" is not a 32-bit integer");
    position_++;
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

namespace {

// Parses the whole text as a decimal number with strtod or strtof.
template <typename Number>
bool ParseNumber(const std::string& text, Number* number) {
  char* end = nullptr;
  if constexpr (std::is_same_v<Number, float>) {
    *number = std::strtof(text.c_str(), &end);
  } else {
    *number = std::strtod(text.c_str(), &end);
  }
  return end != text.c_str() && *end == '\0';
}

}  // namespace

template <typename Number>
bool TextStream::ReadNumber(Number* value) {
  const StreamItem* item = TakeValue("a number");
  if (!item) return false;
  // A local, so a failed read leaves *value as it was.
  Number number;
  if (item->kind != StreamItem::Kind::kWord ||
      !ParseNumber(item->text, &number)) {
    position_--;
    WarnAt("\"" + item->text + "\" is not a number");
    position_++;
    return false;
  }
  *value = number;
  return true;
}

bool TextStream::ReadDouble(double* value) { return ReadNumber(value); }

bool TextStream::ReadFloat(float* value) { return ReadNumber(value); }

bool TextStream::ReadText(std::string* text) {
  const StreamItem* item = TakeValue("a string");
  if (!item) return false;
  *text = item->text;
  return true;
}

bool TextStream::ReadString(char* buffer, int limit) {
  std::string text;
  const bool read = ReadText(&text);
  // The item is consumed even when there is no room for it. With room, a failed read still writes
  // an empty string.
  if (limit <= 0) return read;
  const size_t kept = std::min(text.size(), static_cast<size_t>(limit) - 1);
  std::memcpy(buffer, text.data(), kept);
  buffer[kept] = '\0';
  return read;
}

bool TextStream::ReadDataMessage(DataMessage* message) {
  // Cleared first and filled only once all four tags are read, so a failure leaves the message
  // zeroed and not half filled. Tags read before the failure stay consumed.
  std::memset(message, 0, sizeof *message);
  Tag fields[4] = {};
  for (Tag& field : fields) {
    std::string text;
    if (!ReadText(&text)) return false;
    const std::optional<Tag> tag = TagFromText(text);
    if (!tag) {
      position_--;
      WarnAt("\"" + text + "\" is longer than four characters");
      position_++;
      return false;
    }
    field = *tag;
  }
  message->id = fields[0];
  message->dataTag = fields[1];
  message->dataType = fields[2];
  message->receiver = fields[3];
  return true;
}

}  // namespace standin
