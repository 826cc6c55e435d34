// The host's core services: objects, types, messages, streams, memory, and a
// trap in every slot no area of the host provides.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "service_install.h"

namespace standin {

namespace {

// The slot number is a template argument because a trap is reached through a bare table word, and
// no argument the caller passes tells which slot it used.
template <int Slot>
void Trap() {
  Host().ReportError("service slot " + std::to_string(Slot) +
                     " called, which the stand-in host does not provide");
  Host().RecordCall(Slot, "trap");
}

// One trap per slot, listed by a pack expansion rather than a fold: a fold
// over every slot nests deeper than some compilers allow by default.
template <size_t... Slots>
constexpr std::array<FunctionWord, sizeof...(Slots)> TrapTable(
    std::index_sequence<Slots...>) {
  // Expands to {&Trap<0>, &Trap<1>, ...}, so the entry at index n reports slot n.
  return {&Trap<static_cast<int>(Slots)>...};
}

// Gives the four tags of a message, parted by spaces; the data it carries is left out.
std::string MessageText(const DataMessage* message) {
  std::ostringstream text;
  text << TagText(message->id) << " " << TagText(message->dataTag) << " "
       << TagText(message->dataType) << " " << TagText(message->receiver);
  return text.str();
}

// Services, in slot order.

HostObject* CreatePluginObject(int referenceNumber) {
  Host().RecordCall(
      slots::kCreatePluginObject,
      "CreatePluginObject(" + std::to_string(referenceNumber) + ")");
  // The caller gets the address of a part inside the host's record, so the pointer is good only
  // while that record lives.
  return &Host().NewObjectRecord(referenceNumber, false)->abi;
}

void RegisterObjectType(void* typeList, Tag family, Tag type) {
  Host().RecordCall(
      slots::kRegisterObjectType,
      "RegisterObjectType(" + TagText(family) + ", " + TagText(type) + ")");
  Host().RegisterType(typeList, family, type);
}

int SendDataMessage(DataMessage* message) {
  // The text is made before delivery, so the record shows the tags as they were sent, whatever a
  // handler does to the message.
  Host().RecordCall(slots::kSendDataMessage,
                    "SendDataMessage(" + MessageText(message) + ")");
  return Host().Bus().Deliver(*message, Host().CallingPlugin());
}

int OpenStream(StreamFile* file) {
  // fileName may fill its array with no terminator, so strnlen stops at the array's size at the
  // latest.
  Host().RecordCall(
      slots::kOpenStream,
      std::string("OpenStream(") +
          std::string(file->fileName,
                      strnlen(file->fileName, sizeof file->fileName)) +
          ")");
  return Host().OpenStreamFile(file);
}

void CloseStream(StreamFile* file) {
  Host().RecordCall(slots::kCloseStream, "CloseStream");
  Host().CloseStreamFile(file);
}

void ReadObjectFromStream(HostObject* object, StreamFile* file) {
  // A null object is recorded as reference 0, yet the null itself is still passed on to the host.
  Host().RecordCall(slots::kReadObjectFromStream,
                    "ReadObjectFromStream(ref " +
                        std::to_string(object ? object->referenceNumber : 0) +
                        ")");
  Host().ReadStreamForObject(object, file);
}

void ReadInt(int* value, void* stream) {
  Host().RecordCall(slots::kReadInt, "ReadInt");
  // The stream arrives as a bare pointer and must be a TextStream. The service returns nothing, so
  // the caller can tell a failed read only by a value left unchanged.
  static_cast<TextStream*>(stream)->ReadInt(value);
}

void ReadFloat(float* value, void* stream) {
  Host().RecordCall(slots::kReadFloat, "ReadFloat");
  static_cast<TextStream*>(stream)->ReadFloat(value);
}

void ReadString(char* buffer, int limit, void* stream) {
  Host().RecordCall(slots::kReadString,
                    "ReadString(limit " + std::to_string(limit) + ")");
  static_cast<TextStream*>(stream)->ReadString(buffer, limit);
}

void ReadDataMessage(DataMessage* message, void* stream) {
  Host().RecordCall(slots::kReadDataMessage, "ReadDataMessage");
  static_cast<TextStream*>(stream)->ReadDataMessage(message);
}

void GetUserVehicle(ObjectRef* vehicle) {
  Host().RecordCall(slots::kGetUserVehicle, "GetUserVehicle");
  *vehicle = Host().UserVehicle();
}

void GetObjectName(ObjectRef* object, char* buffer, int limit) {
  Host().RecordCall(
      slots::kGetObjectName,
      "GetObjectName(" + RefText(object) + ", " + std::to_string(limit) + ")");
  // Not even the terminator fits, so the buffer is left untouched.
  if (limit <= 0) return;
  const std::string name = Host().IsUserVehicle(object)
                               ? Host().UserAircraftName()
                               : "object " + std::to_string(object->words[1]);
  // One byte is kept back for the terminator: with limit 8, a name of ten characters keeps seven
  // and buffer[7] ends it.
  const size_t kept = std::min(name.size(), static_cast<size_t>(limit) - 1);
  std::memcpy(buffer, name.data(), kept);
  buffer[kept] = '\0';
}

void* HostAlloc(size_t bytes) {
  Host().RecordCall(slots::kHostAlloc,
                    "HostAlloc(" + std::to_string(bytes) + ")");
  // The origin goes with the request here and again in HostFree, so the allocator can compare the
  // two.
  return Host().Memory().Allocate(bytes, Host().CurrentOrigin());
}

void HostFree(void* block) {
  Host().RecordCall(slots::kHostFree, "HostFree");
  Host().Memory().Free(block, Host().CurrentOrigin());
}

}  // namespace

void StandInHost::InstallCoreServices() {
  // The traps go in first because this fills the whole table; each Install below then replaces
  // one. Run after another installer, it would put traps back over that installer's slots.
  services_ = TrapTable(std::make_index_sequence<kHostServiceWords>());
  Install<slots::kCreatePluginObject>(services_, &CreatePluginObject);
  Install<slots::kRegisterObjectType>(services_, &RegisterObjectType);
  Install<slots::kSendDataMessage>(services_, &SendDataMessage);
  Install<slots::kOpenStream>(services_, &OpenStream);
  Install<slots::kCloseStream>(services_, &CloseStream);
  Install<slots::kReadObjectFromStream>(services_, &ReadObjectFromStream);
  Install<slots::kReadInt>(services_, &ReadInt);
  Install<slots::kReadFloat>(services_, &ReadFloat);
  Install<slots::kReadString>(services_, &ReadString);
  Install<slots::kReadDataMessage>(services_, &ReadDataMessage);
  Install<slots::kGetUserVehicle>(services_, &GetUserVehicle);
  Install<slots::kGetObjectName>(services_, &GetObjectName);
  Install<slots::kHostAlloc>(services_, &HostAlloc);
  Install<slots::kHostFree>(services_, &HostFree);
}

}  // namespace standin
