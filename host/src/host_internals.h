// Shared by the files that implement the host's services: the current host,
// the plumbing it keeps private from its users, and the way a service goes
// into its slot.
#pragma once

#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "abi/service_table.h"
#include "standin/host.h"
#include "standin/tag_text.h"
#include "value_text.h"

namespace standin {

inline StandInHost& Host() { return StandInHost::Current(); }

// Said when the host itself failed while serving a call (an exception of
// its own: memory refused, say): an error of the host, never thrown on.
void ServiceFailed(int slot, const char* what) noexcept;

// A service as the plug-ins call it: no exception leaves it into the
// plug-in's frames, which a DLL with a runtime of its own cannot unwind;
// the host's failure is said and the call answers 0 (or nothing).
template <int Slot, auto service>
struct GuardedService;
template <int Slot, typename R, typename... Args, R (*service)(Args...)>
struct GuardedService<Slot, service> {
  static R Call(Args... args) {
    try {
      return service(args...);
    } catch (const std::exception& failure) {
      ServiceFailed(Slot, failure.what());
    } catch (...) {
      ServiceFailed(Slot, "an exception of no known type");
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Puts a service in its slot; the compiler checks the slot's signature.
template <int Slot, auto service>
void Install(std::array<FunctionWord, kHostServiceWords>& table) {
  static_assert(
      std::is_same_v<decltype(service), typename slots::ServiceSlot<Slot>::Fn>,
      "a service has the signature of its slot");
  table[Slot] =
      reinterpret_cast<FunctionWord>(&GuardedService<Slot, service>::Call);
}

// A recorded call's arguments from the values a service was passed.
inline CallArg ToCallArg(CallArg arg) { return arg; }
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
CallArg ToCallArg(T value) {
  return {static_cast<int64_t>(value)};
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
CallArg ToCallArg(T value) {
  return {static_cast<double>(value)};
}
inline CallArg ToCallArg(const char* text) {
  if (!text) return {NullValue{}};
  return {std::string(text)};
}
inline CallArg ToCallArg(std::string text) { return {std::move(text)}; }
inline CallArg ToCallArg(TagValue tag) { return {tag}; }
inline CallArg ToCallArg(MessageTags tags) { return {tags}; }
inline CallArg ToCallArg(const Vector3& vector) { return {vector}; }
// The file name a bitmap record holds, which need not end in a null.
inline std::string BitmapName(const BitmapRecord* bitmap) {
  return std::string(bitmap->fileName,
                     strnlen(bitmap->fileName, sizeof bitmap->fileName));
}
// A bitmap record shows as its file name, taken only when a call is recorded.
inline CallArg ToCallArg(const BitmapRecord* bitmap) {
  return {BitmapName(bitmap)};
}
// A data message shows as its four tags, taken only when a call is recorded.
inline CallArg ToCallArg(const DataMessage* message) {
  return {MessageTags{message->id, message->dataTag, message->dataType,
                      message->receiver}};
}
inline CallArg ToCallArg(const ObjectRef* ref) {
  if (!ref) return {NullValue{}};
  return {*ref};
}
// A value to be shown otherwise than plainly, or with a label: made into a
// CallArg only when the call is recorded, so a service pays nothing for it
// while recording is off.
template <typename T>
struct ShownValue {
  T value;
  CallArg::Shown shown = CallArg::Shown::kPlain;
  const char* label = nullptr;
};
template <typename T>
CallArg ToCallArg(ShownValue<T> shownValue) {
  CallArg arg = ToCallArg(std::move(shownValue.value));
  arg.shown = shownValue.shown;
  arg.label = shownValue.label;
  return arg;
}
template <typename T>
ShownValue<T> Quoted(T value) {
  return {std::move(value), CallArg::Shown::kQuoted};
}
template <typename T>
ShownValue<T> Hex(T value) {
  return {value, CallArg::Shown::kHex};
}
template <typename T>
ShownValue<T> SixDigits(T value) {
  return {value, CallArg::Shown::kSixDigits};
}
template <typename T>
ShownValue<T> Labelled(const char* label, T value) {
  return {std::move(value), CallArg::Shown::kPlain, label};
}

// The host as its services see it: the public API through Host(), and the
// plumbing below, which only the service files reach.
class HostInternals {
 public:
  explicit HostInternals(StandInHost& host) : host_(host) {}

  // Notes a call of the service in the slot with its arguments, under the
  // plug-in whose callback is running. Nothing is built while recording is
  // off.
  template <typename... Values>
  void Record(int slot, const char* name, Values&&... values) {
    // The test alone, so that it is inlined into every service.
    if (host_.recordingCalls_) {
      RecordNow(slot, name, std::forward<Values>(values)...);
    }
  }
  // The plug-in whose callback is running, "" outside any.
  const std::string& CallingPlugin() const { return host_.CallingPlugin(); }

  // A new HostObject record for the plug-in with the reference number.
  HostObjectRecord* NewObjectRecord(int referenceNumber, bool isWorldObject) {
    return host_.NewObjectRecord(referenceNumber, isWorldObject);
  }
  // Forgets a destroyed object's record: a handle to it is then unknown.
  void ReleaseObjectRecord(uint32_t id) { host_.ReleaseObjectRecord(id); }
  HostObjectRecord* RecordOf(const HostObject* object) {
    return host_.RecordOf(object);
  }
  // RegisterObjectType: the type list is the LoadedPlugin Init passed.
  void RegisterType(void* typeList, Tag family, Tag type) {
    host_.RegisterType(typeList, family, type);
  }

  // The streams plug-ins open, keyed by their StreamFile record.
  int OpenStreamFile(StreamFile* file) { return host_.OpenStreamFile(file); }
  void CloseStreamFile(StreamFile* file) { host_.CloseStreamFile(file); }
  void ReadStreamForObject(HostObject* object, StreamFile* file) {
    host_.ReadStreamForObject(object, file);
  }

 private:
  // Out of line: the services' own code stays small while recording is off.
  template <typename... Values>
  [[gnu::noinline]] void RecordNow(int slot, const char* name,
                                   Values&&... values) {
    host_.RecordCall(
        {slot, name, host_.CallingPlugin(),
         std::vector<CallArg>{ToCallArg(std::forward<Values>(values))...}});
  }

  StandInHost& host_;
};

inline HostInternals Internals() { return HostInternals(Host()); }

}  // namespace standin
