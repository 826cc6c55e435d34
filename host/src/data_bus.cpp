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

void DataBus::Store(Tag receiver, Tag dataTag, Datum value) {
  datums_[{receiver, dataTag}] = value;
  receiversOf_[dataTag].insert(receiver);
}

void DataBus::Hold(Tag receiver, Tag dataTag, Datum value) {
  Store(receiver, dataTag, value);
}

void DataBus::Drop(Tag receiver, Tag dataTag) {
  if (datums_.erase({receiver, dataTag}) == 0) return;
  auto receivers = receiversOf_.find(dataTag);
  receivers->second.erase(receiver);
  if (receivers->second.empty()) receiversOf_.erase(receivers);
}

// Receiver 0 takes the holder with the lowest receiver tag.
std::map<std::pair<Tag, Tag>, Datum>::const_iterator DataBus::Lookup(
    Tag receiver, Tag dataTag) const {
  if (receiver != 0) return datums_.find({receiver, dataTag});
  const auto receivers = receiversOf_.find(dataTag);
  if (receivers == receiversOf_.end()) return datums_.end();
  return datums_.find({*receivers->second.begin(), dataTag});
}

std::optional<Datum> DataBus::Find(Tag receiver, Tag dataTag) const {
  auto found = Lookup(receiver, dataTag);
  if (found == datums_.end()) return std::nullopt;
  return found->second;
}

void DataBus::SetHandler(Tag receiver, Handler handler) {
  handlers_[receiver] = std::move(handler);
}

int DataBus::Deliver(DataMessage& message, const std::string& sender) {
  RecordedMessage record;
  std::memcpy(record.bytes.data(), &message, sizeof message);
  record.sender = sender;
  messages_.push_back(record);

  auto handler = handlers_.find(message.receiver);
  if (handler != handlers_.end() && handler->second(message)) return 1;

  if (message.id == tags::kGetData) {
    auto found = Lookup(message.receiver, message.dataTag);
    if (found == datums_.end()) {
      unanswered_.insert({sender, message.receiver, message.dataTag});
      return 0;
    }
    if (found->second.isReal) {
      WriteRealValue(message, found->second.realValue);
    } else {
      WriteIntValue(message, found->second.intValue);
    }
    return 1;
  }
  if (message.id == tags::kSetData) {
    // The data type names the form; without one, the datum keeps the form it
    // has, and a new datum is taken as a double.
    bool isReal = true;
    if (message.dataType == tags::kInt) {
      isReal = false;
    } else if (message.dataType != tags::kReal) {
      auto held = datums_.find({message.receiver, message.dataTag});
      if (held != datums_.end()) isReal = held->second.isReal;
    }
    Store(message.receiver, message.dataTag,
          isReal ? Datum::Real(ReadRealValue(message))
                 : Datum::Int(ReadIntValue(message)));
    return 1;
  }
  return 0;
}

}  // namespace standin
