/*
 * Delivers messages to handlers and to a store of datums. The receiver's handler comes first; if
 * it declines, the store answers a get or takes a set, and other messages get 0. The values live
 * in datums_, while a place in places_ points at its value and is found through the hash table
 * placeSlots_; receiversOf_ tells who holds a data tag. Store and Drop have to change these
 * together.
 */
#include "standin/data_bus.h"

#include <cstring>

#include "support/number_text.h"

namespace standin {

std::string DatumText(const Datum& datum) {
  return datum.isReal ? ShortNumberText(datum.realValue)
                      : std::to_string(datum.intValue);
}

DataMessage RecordedMessage::Message() const {
  DataMessage message;
  // A copy rather than a cast, so the bytes need not be aligned as a DataMessage is.
  std::memcpy(&message, bytes.data(), sizeof message);
  return message;
}

void DataBus::AddPlace(DatumPlace* place) {
  // The place is among places_ already.
  if (2 * places_.size() <= placeSlots_.size()) return InsertPlace(place);
  // The table stays at most half full, so a probe always meets an empty slot. With 16 slots the
  // ninth place (18 > 16) doubles it to 32; the shift drops by one because the slot number needs
  // one more of the hash's top bits. All places are then entered again, the new one included.
  placeSlots_.assign(2 * placeSlots_.size(), nullptr);
  placeMask_ = placeSlots_.size() - 1;
  --placeShift_;
  for (DatumPlace& each : places_) InsertPlace(&each);
}

void DataBus::InsertPlace(DatumPlace* place) {
  // The top bits of the product pick the slot, and a taken slot passes the search to the next,
  // wrapping by the mask. That needs a table size that is a power of two.
  size_t slot =
      (PlaceKey(place->receiver, place->dataTag) * 0x9e3779b97f4a7c15u) >>
      placeShift_;
  while (placeSlots_[slot]) slot = (slot + 1) & placeMask_;
  placeSlots_[slot] = place;
}

void DataBus::NoteUnanswered(std::string_view asker, Tag receiver,
                             Tag dataTag) {
  unanswered_.insert({std::string(asker), receiver, dataTag});
}

DatumPlace* DataBus::Store(Tag receiver, Tag dataTag, Datum value) {
  DatumPlace* place = PlaceOf(receiver, dataTag);
  // A held datum is overwritten where it is, so place->held stays valid and receiversOf_ needs no
  // change.
  if (place && place->held) {
    *place->held = value;
    place->changed = true;
    return place;
  }
  if (!place) {
    // placeSlots_ keeps this pointer, so places_ must not move its elements as it grows.
    place = &places_.emplace_back();
    place->receiver = receiver;
    place->dataTag = dataTag;
    place->index = places_.size() - 1;
    AddPlace(place);
  }
  // Also reached for a place whose datum was dropped: it is used again with its old index.
  place->held = &(datums_[{receiver, dataTag}] = value);
  place->changed = true;
  receiversOf_[dataTag].insert(receiver);
  return place;
}

void DataBus::Hold(Tag receiver, Tag dataTag, Datum value) {
  Store(receiver, dataTag, value);
}

void DataBus::Drop(Tag receiver, Tag dataTag) {
  if (datums_.erase({receiver, dataTag}) == 0) return;
  // The place stays in the table; taking it out would break the probe chains that run through its
  // slot.
  PlaceOf(receiver, dataTag)->held = nullptr;
  auto receivers = receiversOf_.find(dataTag);
  receivers->second.erase(receiver);
  // LookupAny reads the first receiver unchecked, so an empty set must not remain.
  if (receivers->second.empty()) receiversOf_.erase(receivers);
}

// Receiver 0 takes the holder with the lowest receiver tag.
const Datum* DataBus::LookupAny(Tag dataTag) const {
  const auto receivers = receiversOf_.find(dataTag);
  if (receivers == receiversOf_.end()) return nullptr;
  return PlaceOf(*receivers->second.begin(), dataTag)->held;
}

std::optional<Datum> DataBus::Find(Tag receiver, Tag dataTag) const {
  const Datum* found = Lookup(receiver, dataTag);
  if (!found) return std::nullopt;
  return *found;
}

void DataBus::SetHandler(Tag receiver, Handler handler) {
  // One handler per receiver: a second one replaces the first in its position.
  for (auto& [tag, held] : handlers_) {
    if (tag == receiver) {
      held = std::move(handler);
      return;
    }
  }
  handlers_.emplace_back(receiver, std::move(handler));
}

int DataBus::Deliver(DataMessage& message, const std::string& sender) {
  // The copy in senders_ is handed on, so the name does not hang on the caller's string.
  auto known = senders_.find(sender);
  if (known == senders_.end()) known = senders_.insert(sender).first;
  return DeliverFrom(message, *known);
}

bool DataBus::RecordPastTheBound(const DataMessage& message,
                                 std::string_view sender) {
  // Once the list is full, only the first "setd" of each receiver and data tag is still recorded;
  // a second one for the same pair fails the insert and is left out.
  if (message.id != tags::kSetData ||
      !setPastTheBound_.insert({message.receiver, message.dataTag}).second) {
    return false;
  }
  messages_.emplace_back(RecordedMessage::Arrived{}, message, sender);
  return true;
}

void DataBus::ListPastTheBound(const DatumSet& set) {
  if (listedPastTheBound_.insert({set.receiver, set.dataTag}).second) {
    datumsSet_.push_back(set);
  }
}

int DataBus::DeliverFully(DataMessage& message, std::string_view sender) {
  // By index: a handler may deliver messages of its own.
  const size_t recorded = messages_.size();
  bool isRecorded = false;
  if (recordingMessages_) {
    if (recorded < kMostRecordedMessages) {
      messages_.emplace_back(RecordedMessage::Arrived{}, message, sender);
      isRecorded = true;
    } else {
      isRecorded = RecordPastTheBound(message, sender);
    }
  }
  const bool isSet = message.id == tags::kSetData;
  // Numbered before a handler runs, so a set that the handler itself delivers gets a later number
  // than this one.
  const uint32_t setOrder = isSet ? setsInFrame_++ : 0;
  // The "setd"'s tags as it came, for the list when the store does not
  // take it for its own datum.
  const Tag arrivedReceiver = message.receiver;
  const Tag arrivedDataTag = message.dataTag;
  const auto listAsArrived = [&] {
    if (isSet) {
      List({arrivedReceiver, arrivedDataTag, nullptr, sender, setOrder});
    }
  };

  // Whether the message is still the one that arrived as far as the store
  // goes: a handler that declines it may have changed it.
  bool asArrived = true;
  for (const auto& [tag, handler] : handlers_) {
    if (tag != message.receiver) continue;
    const Tag arrivedId = message.id;
    if (handler(message)) {
      listAsArrived();
      return 1;
    }
    // Only the id and the two tags count; a handler that declines but changes the value leaves the
    // message as arrived, and the changed value is what gets stored.
    asArrived = message.id == arrivedId &&
                message.receiver == arrivedReceiver &&
                message.dataTag == arrivedDataTag;
    break;
  }

  if (message.id == tags::kGetData) {
    // Lists something only if a handler turned a "setd" into this get.
    listAsArrived();
    const Datum* found = Lookup(message.receiver, message.dataTag);
    if (!found) {
      NoteUnanswered(sender, message.receiver, message.dataTag);
      return 0;
    }
    if (found->isReal) {
      WriteRealValue(message, found->realValue);
    } else {
      WriteIntValue(message, found->intValue);
    }
    return 1;
  }
  if (message.id != tags::kSetData) {
    listAsArrived();
    return 0;
  }
  // Looked up by the tags as they are now, which a handler may have changed.
  DatumPlace* place = PlaceOf(message.receiver, message.dataTag);
  Datum* held = place ? place->held : nullptr;
  const Datum value = ValueSet(message, held);
  if (held) {
    Keep(*place, value);
  } else {
    place = Store(message.receiver, message.dataTag, value);
  }
  if (!asArrived || message.receiver == 0) {
    listAsArrived();
    return 1;
  }
  // As it arrived, so a "setd" of the datum.
  if (isRecorded) messages_[recorded].stored = place;
  // Only a set whose tags still name this place is noted on it; the others were listed above under
  // the tags they came with.
  NoteSet(*place, setOrder, sender);
  return 1;
}

}  // namespace standin
