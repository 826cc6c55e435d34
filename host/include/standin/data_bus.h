// The host's data bus behind SendDataMessage.
//
// Receivers hold datums by data tag, each in one form: a 32-bit integer or a
// double. "getd" writes the held value into the message's value field in its
// form (4 bytes for an integer, 8 for a double) and leaves the field alone
// when nobody holds the datum. "setd" stores the value. Every message is
// recorded with all 72 bytes as it arrived, unless recording is turned off,
// and every "setd" is listed for the run's log of published values. A
// receiver may also be given a handler of its own, consulted before the
// store (a model behind a datum).
//
// A message costs the bus no text and, for a datum it has seen, no search
// of its tree: the sender's name is kept by reference and each datum has a
// place found by its two tags in one hash lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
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
  // The same form and bits: a datum stored again as it was has not changed.
  bool SameBits(const Datum& other) const {
    if (isReal != other.isReal) return false;
    if (!isReal) return intValue == other.intValue;
    uint64_t bits, otherBits;
    std::memcpy(&bits, &realValue, sizeof bits);
    std::memcpy(&otherBits, &other.realValue, sizeof otherBits);
    return bits == otherBits;
  }
};

// A datum's value as the run log shows it: an integer, or a double to ten
// significant digits.
std::string DatumText(const Datum& datum);

// Where the bus keeps a datum: made the first time its receiver and data
// tag are held and kept as long as the bus, empty while the datum is
// dropped. Places are numbered from 0 in the order made.
struct DatumPlace {
  Tag receiver = 0;
  Tag dataTag = 0;
  size_t index = 0;
  Datum* held = nullptr;  // the datum in Datums(), null while not held
  // Whether what it holds has changed since the run last compared it with
  // its log (DataBus::Compared); a place is made changed.
  bool changed = true;
  // Its first "setd" of the bus's frame `setInFrame` (the frame's number
  // of "setd"s before it, and its sender), and the frame it was last listed
  // in DatumsSet().
  uint64_t setInFrame = 0;
  uint32_t firstSetOrder = 0;
  std::string_view firstSetSender;
  uint64_t listedInFrame = 0;
};

struct RecordedMessage {
  // Made with its bytes left for the bus to copy in.
  struct Arrived {};
  RecordedMessage() : bytes{} {}
  RecordedMessage(Arrived, const DataMessage& message,
                  std::string_view lastingSender)
      : sender(lastingSender) {
    std::memcpy(bytes.data(), &message, sizeof message);
  }

  std::array<uint8_t, sizeof(DataMessage)> bytes;
  // The plug-in whose callback was running, if any; the text stays put as
  // long as the bus.
  std::string_view sender;
  // A "setd" the store took for its own receiver (not 0) and data tag: the
  // datum's place. Null for any other message.
  const DatumPlace* stored = nullptr;

  DataMessage Message() const;
};

class DataBus {
 public:
  // Returns true when it handled the message; false lets the store act.
  using Handler = std::function<bool(DataMessage& message)>;

  DataBus() = default;
  // The places and records point into the bus's own tree and names.
  DataBus(const DataBus&) = delete;
  DataBus& operator=(const DataBus&) = delete;

  void Hold(Tag receiver, Tag dataTag, Datum value);
  void Drop(Tag receiver, Tag dataTag);
  // A receiver of 0 finds the datum under any receiver.
  std::optional<Datum> Find(Tag receiver, Tag dataTag) const;
  // The same in place: null when nobody holds it.
  const Datum* Lookup(Tag receiver, Tag dataTag) const {
    if (receiver == 0) return LookupAny(dataTag);
    const DatumPlace* place = PlaceOf(receiver, dataTag);
    return place ? place->held : nullptr;
  }
  void SetHandler(Tag receiver, Handler handler);

  // Returns 1 when the message was answered or taken, 0 otherwise. The
  // bus keeps its own copy of the sender's name, once.
  int Deliver(DataMessage& message, const std::string& sender);
  // The same for a sender's name that stays put as long as the bus does (a
  // plug-in's name, which the host keeps for its life): kept as given.
  // Defined below the class.
  int DeliverFrom(DataMessage& message, std::string_view lastingSender);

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

  // The messages since the last ClearMessages, in the order they came,
  // while the bus records them (it does by default; a run that reads none
  // turns it off). A frame's record is bounded: past kMostRecordedMessages,
  // only the first "setd" of each datum is recorded still, so that a
  // plug-in whose time slice loops sending messages does not take the
  // host's memory with it.
  static constexpr size_t kMostRecordedMessages = size_t{1} << 18;
  const std::vector<RecordedMessage>& Messages() const { return messages_; }
  void SetRecordingMessages(bool on) { recordingMessages_ = on; }
  bool RecordingMessages() const { return recordingMessages_; }

  // What the run's log of published values reads, kept whether or not
  // messages are recorded: the log shows, for each datum a frame's "setd"s
  // set, its value at the frame's end when that reads otherwise than the
  // value last shown, at the place of the datum's first "setd" in the
  // frame and under its sender. A datum the store took is listed once a
  // frame, and only while it has changed since the run compared it; any
  // other "setd" (taken by a handler, for a receiver of 0) as it came.
  struct DatumSet {
    Tag receiver = 0;
    Tag dataTag = 0;
    // The datum's place when the store took it; null otherwise.
    const DatumPlace* stored = nullptr;
    // As RecordedMessage::sender.
    std::string_view sender;
    // The frame's number of "setd"s before it: the list is in the order the
    // entries were made, which a handler's own messages may change.
    uint32_t order = 0;
  };
  // Since the last ClearMessages; bounded as the record is.
  const std::vector<DatumSet>& DatumsSet() const { return datumsSet_; }
  // The run compared the datum at the place with its log.
  void Compared(const DatumPlace& place) {
    places_[place.index].changed = false;
  }
  // The run's log reads the "setd"s listed from here on (a frame's time
  // slices, not the inputs before them): each datum is listed again when
  // it is set after this, with its first "setd" after this.
  void StartListing() {
    ++frame_;
    setsInFrame_ = 0;
  }

  void ClearMessages() {
    messages_.clear();
    datumsSet_.clear();
    ++frame_;
    setsInFrame_ = 0;
    // Tested first: clearing even an empty tree costs a call.
    if (!setPastTheBound_.empty()) setPastTheBound_.clear();
    if (!listedPastTheBound_.empty()) listedPastTheBound_.clear();
  }
  const std::map<std::pair<Tag, Tag>, Datum>& Datums() const { return datums_; }

 private:
  static uint64_t PlaceKey(Tag receiver, Tag dataTag) {
    return (uint64_t{receiver} << 32) | dataTag;
  }
  // The datum's place, null for a datum never held. Inline: every message
  // finds one, most in the few found last.
  DatumPlace* PlaceOf(Tag receiver, Tag dataTag) const {
    DatumPlace*& recent = recentPlaces_[RecentPlaceSlot(receiver, dataTag)];
    if (recent && recent->receiver == receiver && recent->dataTag == dataTag) {
      return recent;
    }
    DatumPlace* place = FindPlace(receiver, dataTag);
    if (place) recent = place;
    return place;
  }
  // The same from the table of all places: open addressing over
  // placeSlots_, the slot the top bits of the two tags times the golden
  // ratio, a taken slot sending the search on to the next. The table is at
  // most half full and places are never taken away, so an empty slot ends
  // the search.
  DatumPlace* FindPlace(Tag receiver, Tag dataTag) const {
    const uint64_t key = PlaceKey(receiver, dataTag);
    for (size_t slot = (key * 0x9e3779b97f4a7c15u) >> placeShift_;;
         slot = (slot + 1) & placeMask_) {
      DatumPlace* place = placeSlots_[slot];
      if (!place ||
          (place->receiver == receiver && place->dataTag == dataTag)) {
        return place;
      }
    }
  }
  static size_t RecentPlaceSlot(Tag receiver, Tag dataTag) {
    return ((receiver * 0x85ebca6bu) ^ (dataTag * 0x9e3779b1u)) >>
           (32 - kRecentPlaceBits);
  }
  // Puts a new place in the table, growing it to keep it half empty.
  void AddPlace(DatumPlace* place);
  void InsertPlace(DatumPlace* place);
  const Datum* LookupAny(Tag dataTag) const;
  // The value a "setd" stores: the data type names the form; without one,
  // the datum keeps the form it has, and a new datum is taken as a double.
  static Datum ValueSet(const DataMessage& message, const Datum* held) {
    bool isReal = true;
    if (message.dataType == tags::kInt) {
      isReal = false;
    } else if (message.dataType != tags::kReal && held) {
      isReal = held->isReal;
    }
    return isReal ? Datum::Real(ReadRealValue(message))
                  : Datum::Int(ReadIntValue(message));
  }
  // Stores a value into the datum the place holds, marking the place
  // changed when it is.
  static void Keep(DatumPlace& place, const Datum& value) {
    if (place.held->SameBits(value)) return;
    *place.held = value;
    place.changed = true;
  }
  // A "setd" the store took for the datum at the place, the frame's
  // `setOrder`th: the place keeps its first of the frame, and is listed for
  // the run's log once a frame while it has changed.
  void NoteSet(DatumPlace& place, uint32_t setOrder, std::string_view sender) {
    if (place.setInFrame != frame_) {
      place.setInFrame = frame_;
      place.firstSetOrder = setOrder;
      place.firstSetSender = sender;
    }
    if (place.changed && place.listedInFrame != frame_) {
      place.listedInFrame = frame_;
      List({place.receiver, place.dataTag, &place, place.firstSetSender,
            place.firstSetOrder});
    }
  }
  // DeliverFrom's whole way: the record, the handlers, the store.
  [[gnu::noinline]] int DeliverFully(DataMessage& message,
                                     std::string_view sender);

  // A "getd" nobody holds the datum of. Out of line, as the other paths
  // a steady frame does not take: the path it takes stays small.
  [[gnu::noinline]] void NoteUnanswered(std::string_view asker, Tag receiver,
                                        Tag dataTag);
  // Records a message past the record's bound, when it is the first "setd"
  // of its datum there; whether it did.
  [[gnu::noinline]] bool RecordPastTheBound(const DataMessage& message,
                                            std::string_view sender);
  // Lists a "setd" (DatumsSet), past the list's bound only the first of
  // its datum in the frame.
  void List(const DatumSet& set) {
    if (datumsSet_.size() < kMostRecordedMessages) {
      datumsSet_.push_back(set);
    } else {
      ListPastTheBound(set);
    }
  }
  [[gnu::noinline]] void ListPastTheBound(const DatumSet& set);

  // Stores a datum, noting its receiver under its data tag; its place.
  [[gnu::noinline]] DatumPlace* Store(Tag receiver, Tag dataTag, Datum value);

  std::map<std::pair<Tag, Tag>, Datum> datums_;
  // Every datum's place, in the order made, and the same by its two tags.
  std::deque<DatumPlace> places_;
  static constexpr int kFirstPlaceBits = 6;
  std::vector<DatumPlace*> placeSlots_ =
      std::vector<DatumPlace*>(size_t{1} << kFirstPlaceBits, nullptr);
  size_t placeMask_ = (size_t{1} << kFirstPlaceBits) - 1;
  int placeShift_ = 64 - kFirstPlaceBits;
  // The places found last, by a hash of their tags: a frame asks for the
  // same few datums, each found here without the search. Places stay, so
  // an entry is only ever replaced.
  static constexpr int kRecentPlaceBits = 8;
  mutable std::array<DatumPlace*, size_t{1} << kRecentPlaceBits>
      recentPlaces_{};
  // The receivers holding each data tag, for a "getd" to any receiver.
  std::map<Tag, std::set<Tag>> receiversOf_;
  // Few (the host's own models): found by a walk, cheaper than a search.
  std::vector<std::pair<Tag, Handler>> handlers_;
  std::vector<RecordedMessage> messages_;
  bool recordingMessages_ = true;
  std::vector<DatumSet> datumsSet_;
  // ClearMessages and StartListing end a frame of the bus's; "setd"s so
  // far in this one.
  uint64_t frame_ = 1;
  uint32_t setsInFrame_ = 0;
  // The datums set past the record's and the list's bound, each there once.
  std::set<std::pair<Tag, Tag>> setPastTheBound_;
  std::set<std::pair<Tag, Tag>> listedPastTheBound_;
  std::set<Unanswered> unanswered_;
  // The senders' names Deliver was given, each once.
  std::set<std::string, std::less<>> senders_;
};

// Inline into the service: every message of every plug-in comes this way.
// The steady frame's messages (a "getd" or "setd" of a datum held, for a
// receiver without a handler, nothing recorded) are delivered here without
// a call; any other goes the whole way.
[[gnu::always_inline]] inline int DataBus::DeliverFrom(
    DataMessage& message, std::string_view sender) {
  const bool isGet = message.id == tags::kGetData;
  const bool isSet = message.id == tags::kSetData;
  if (recordingMessages_ || !(isGet || isSet) || message.receiver == 0) {
    return DeliverFully(message, sender);
  }
  for (const auto& held : handlers_) {
    if (held.first == message.receiver) return DeliverFully(message, sender);
  }
  DatumPlace* place = PlaceOf(message.receiver, message.dataTag);
  if (!place || !place->held) return DeliverFully(message, sender);
  Datum& held = *place->held;
  if (isGet) {
    if (held.isReal) {
      WriteRealValue(message, held.realValue);
    } else {
      WriteIntValue(message, held.intValue);
    }
    return 1;
  }
  const uint32_t setOrder = setsInFrame_++;
  Keep(*place, ValueSet(message, &held));
  NoteSet(*place, setOrder, sender);
  return 1;
}

}  // namespace standin
