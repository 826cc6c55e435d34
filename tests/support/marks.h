// Bytes a sender must never write, marked by the host so that a test sees
// them come back. A plug-in that leaves them alone sends the marks again
// with its next message; ObjectReset clears them.
#pragma once

#include <cstring>

#include "abi/records.h"
#include "abi/tags.h"

namespace testing_support {

inline constexpr uint8_t kMark = 0xEE;

// Marks every reserved byte and the upper four value bytes, except in a
// "setd" whose value fills all eight (the bus is about to store it). As a
// bus handler it returns false, so the bus still answers or stores.
inline bool MarkNeverWrittenBytes(DataMessage& message) {
  std::memset(message.reserved0C, kMark, sizeof message.reserved0C);
  std::memset(message.reserved20, kMark, sizeof message.reserved20);
  std::memset(message.reserved3C, kMark, sizeof message.reserved3C);
  if (message.id != tags::kSetData || message.dataType == tags::kInt) {
    std::memset(message.value + 4, kMark, 4);
  }
  return false;
}

// The message as it looks with the marks in it: every reserved byte, and the
// upper value bytes when upperValue.
inline DataMessage WithMarks(DataMessage message, bool upperValue) {
  std::memset(message.reserved0C, kMark, sizeof message.reserved0C);
  std::memset(message.reserved20, kMark, sizeof message.reserved20);
  std::memset(message.reserved3C, kMark, sizeof message.reserved3C);
  if (upperValue) std::memset(message.value + 4, kMark, 4);
  return message;
}

// A message with only the fields a sender writes.
inline DataMessage Message(Tag id, Tag dataTag, Tag dataType, Tag receiver) {
  DataMessage message{};
  message.id = id;
  message.dataTag = dataTag;
  message.dataType = dataType;
  message.receiver = receiver;
  return message;
}

}  // namespace testing_support
