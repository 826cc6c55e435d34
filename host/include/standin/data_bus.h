// The host's data bus behind SendDataMessage.
//
// Receivers hold datums by data tag, each in one form: a 32-bit integer or a
// double. "getd" writes the held value into the message's value field in its
// form (4 bytes for an integer, 8 for a double) and leaves the field alone
// when nobody holds the datum. "setd" stores the value. Every message is
// recorded with all 72 bytes as it arrived. A receiver may also be given a
// handler of its own, consulted before the store (a model behind a datum).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"

namespace standin {

struct Datum {
  bool isReal = false;
  int32_t intValue = 0;
  double realValue = 0.0;

  static Datum Int(int32_t value) { return {false, value, 0.0}; }
  static Datum Real(double value) { return {true, 0, value}; }
  double AsDouble() const { return isReal ? realValue : intValue; }
};

// A datum's value as the run log shows it: an integer, or a double to ten
// significant digits.
std::string DatumText(const Datum& datum);

struct RecordedMessage {
  std::array<uint8_t, sizeof(DataMessage)> bytes;
  std::string sender;  // the plug-in whose callback was running, if any

  DataMessage Message() const;
};

class DataBus {
 public:
  // Returns true when it handled the message; false lets the store act.
  using Handler = std::function<bool(DataMessage& message)>;

  void Hold(Tag receiver, Tag dataTag, Datum value);
  void Drop(Tag receiver, Tag dataTag);
  // A receiver of 0 finds the datum under any receiver.
  std::optional<Datum> Find(Tag receiver, Tag dataTag) const;
  void SetHandler(Tag receiver, Handler handler);

  // Returns 1 when the message was answered or taken, 0 otherwise.
  int Deliver(DataMessage& message, const std::string& sender);

  // A "getd" nobody answered: who asked, and for what.
  struct Unanswered {
    std::string asker;
    Tag receiver;  // 0: any receiver
    Tag dataTag;
    bool operator<(const Unanswered& other) const {
      return std::tie(asker, receiver, dataTag) <
             std::tie(other.asker, other.receiver, other.dataTag);
    }
    bool operator==(const Unanswered& other) const {
      return asker == other.asker && receiver == other.receiver &&
             dataTag == other.dataTag;
    }
  };
  // Every "getd" that found no holder, each once, kept however the record
  // of messages is cleared.
  const std::set<Unanswered>& UnansweredQueries() const { return unanswered_; }

  const std::vector<RecordedMessage>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }
  const std::map<std::pair<Tag, Tag>, Datum>& Datums() const { return datums_; }

 private:
  std::map<std::pair<Tag, Tag>, Datum>::const_iterator Lookup(
      Tag receiver, Tag dataTag) const;

  // Stores a datum, noting its receiver under its data tag.
  void Store(Tag receiver, Tag dataTag, Datum value);

  std::map<std::pair<Tag, Tag>, Datum> datums_;
  // The receivers holding each data tag, for a "getd" to any receiver.
  std::map<Tag, std::set<Tag>> receiversOf_;
  std::map<Tag, Handler> handlers_;
  std::vector<RecordedMessage> messages_;
  std::set<Unanswered> unanswered_;
};

}  // namespace standin
