// The host's text streams: the format of aircraft definitions and of the
// files that plug-ins open with OpenStream (see docs/stream-format.md).
//
// A stream is a list of items: tags written <abcd>, quoted strings and bare
// words, separated by white space, with // comments to the end of a line.
// The readers behind ReadInt, ReadFloat, ReadString and ReadDataMessage take
// the next item; none of them ever consumes a tag.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"
#include "standin/report.h"

namespace standin {

struct StreamItem {
  enum class Kind { kTag, kString, kWord };
  Kind kind;
  std::string text;  // the tag's four characters, or the string or word
  int line;
};

inline constexpr Tag kBeginBlock = MakeTag("bgno");
inline constexpr Tag kEndBlock = MakeTag("endo");

class TextStream {
 public:
  using Warn =
      std::function<void(const SourcePlace& where, const std::string& text)>;

  // A syntax fault of the text: its line and what is wrong.
  struct Fault {
    int line;
    std::string text;
  };

  // Splits text into items; a UTF-8 byte-order mark at the start is
  // skipped. A tag that is not four characters is a fault, and the text
  // goes on after it; a quote that is not closed is a fault that ends the
  // items there.
  TextStream(std::string sourceName, const std::string& text);

  // A stream over items taken from another stream; endLine is where its
  // end is (the line of the directive the items belong to), 0 when unknown.
  TextStream(std::string sourceName, std::vector<StreamItem> items,
             int endLine = 0);

  // The file's contents, or nullopt when it cannot be read.
  static std::optional<std::string> ReadFile(const std::string& path);

  // Every fault in the order found; Error() is the first as
  // "source:line: why", "" without any.
  const std::vector<Fault>& Faults() const { return faults_; }
  std::string Error() const;
  const std::vector<StreamItem>& Items() const { return items_; }
  const std::string& SourceName() const { return sourceName_; }
  void SetWarn(Warn warn) { warn_ = std::move(warn); }

  bool AtEnd() const { return position_ >= items_.size(); }
  // The index in Items() of the next item to be taken.
  size_t Position() const { return position_; }
  const StreamItem* Peek() const;
  // The next item if it is a tag, consumed; nullopt otherwise.
  std::optional<Tag> NextTag();
  bool PeekIsTag(Tag tag) const;
  // Skips the items up to the next tag; a nested <bgno> ... <endo> block in
  // the way is skipped whole. Returns the number of items skipped.
  int SkipToNextTag();
  // Consumes and returns the items before the next tag.
  std::vector<StreamItem> TakeItemsToNextTag();
  // "source:line" of the next item, or of the last one at the end.
  std::string Where() const;
  SourcePlace Place() const;

  // The next item as a whole 32-bit integer / float; a tag or the end leaves
  // the value alone and consumes nothing; an item of another kind is consumed
  // and leaves the value alone. Each miss is warned about.
  bool ReadInt(int* value);
  bool ReadFloat(float* value);
  bool ReadDouble(double* value);
  // The next string or word, cut to limit - 1 bytes and terminated. At a tag
  // or the end, an empty text is stored.
  bool ReadString(char* buffer, int limit);
  bool ReadText(std::string* text);
  // Four items: id, data tag, data type, receiver, each a tag text of at most
  // four characters ("" for 0). The whole record is zeroed first.
  bool ReadDataMessage(DataMessage* message);

 private:
  const StreamItem* TakeValue(const char* what);
  template <typename Number>
  bool ReadNumber(Number* value);
  void WarnAt(const std::string& text);

  std::string sourceName_;
  std::vector<StreamItem> items_;
  size_t position_ = 0;
  int endLine_ = 0;
  std::vector<Fault> faults_;
  Warn warn_;
};

}  // namespace standin
