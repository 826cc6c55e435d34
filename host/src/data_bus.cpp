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
  std::memcpy(&message, bytes.data(), sizeof message);
  return message;
}

DatumPlace* DataBus::FindPlace(Tag receiver, Tag dataTag) const {
  const auto found = placesByKey_.find(PlaceKey(receiver, dataTag));
  if (found == placesByKey_.end()) return nullptr;
  recentPlaces_[RecentPlaceSlot(receiver, dataTag)] = found->second;
  return found->second;
}

void DataBus::NoteUnanswered(std::string_view asker, Tag receiver,
                             Tag dataTag) {
  unanswered_.insert({std::string(asker), receiver, dataTag});
}

DatumPlace* DataBus::Store(Tag receiver, Tag dataTag, Datum value) {
  DatumPlace* place = PlaceOf(receiver, dataTag);
  if (place && place->held) {
    *place->held = value;
    place->changed = true;
    return place;
  }
  if (!place) {
    place = &places_.emplace_back();
    place->receiver = receiver;
    place->dataTag = dataTag;
    place->index = places_.size() - 1;
    placesByKey_.emplace(PlaceKey(receiver, dataTag), place);
  }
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
  PlaceOf(receiver, dataTag)->held = nullptr;
  auto receivers = receiversOf_.find(dataTag);
  receivers->second.erase(receiver);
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
  for (auto& [tag, held] : handlers_) {
    if (tag == receiver) {
      held = std::move(handler);
      return;
    }
  }
  handlers_.emplace_back(receiver, std::move(handler));
}

int DataBus::Deliver(DataMessage& message, const std::string& sender) {
  auto known = senders_.find(sender);
  if (known == senders_.end()) known = senders_.insert(sender).first;
  return DeliverFrom(message, *known);
}

bool DataBus::RecordPastTheBound(const DataMessage& message,
                                 std::string_view sender) {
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

}  // namespace standin
