// The host's record of each service a plug-in called: the slot, whose
// callback was running, and the arguments as typed values. The readable
// text ("GetEngineState(ref(2,1,0), 1)") is made from them when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"

namespace standin {

// A tag, told apart from an integer.
struct TagValue {
  Tag tag = 0;
  bool operator==(const TagValue& other) const { return tag == other.tag; }
};

// What a data message is about: its four tags (the rest of its bytes are in
// the bus's record of messages).
struct MessageTags {
  Tag id = 0;
  Tag dataTag = 0;
  Tag dataType = 0;
  Tag receiver = 0;
  bool operator==(const MessageTags& other) const {
    return id == other.id && dataTag == other.dataTag &&
           dataType == other.dataType && receiver == other.receiver;
  }
};

// A null pointer where the service expected a name, a path or a reference.
struct NullValue {
  bool operator==(const NullValue&) const { return true; }
};

// Integers, sizes, handles and ids are int64_t; float and double arguments
// are double (exactly the value passed); names and paths are std::string.
using CallValue = std::variant<NullValue, int64_t, double, std::string,
                               TagValue, ObjectRef, Vector3, MessageTags>;

struct CallArg {
  // How the readable text shows the value; the value is the same either way.
  enum class Shown : uint8_t {
    kPlain,      // 12, 0.800000012 (nine digits), name, ref(2,1,0), (x, y, z)
    kQuoted,     // "name"
    kHex,        // 0x00ff00, at least six digits
    kSixDigits,  // 0.8
  };

  CallValue value;
  Shown shown = Shown::kPlain;
  const char* label = nullptr;  // written before the value: "limit 64"

  std::string Text() const;
};

struct ServiceCall {
  int slot = 0;
  const char* name = "";  // the service's name; "trap" for an unprovided slot
  std::string plugin;     // whose callback was running, "" outside any
  std::vector<CallArg> args;

  // The argument's value as T, or null when there is no such argument or it
  // holds another type.
  template <typename T>
  const T* Arg(size_t index) const {
    return index < args.size() ? std::get_if<T>(&args[index].value) : nullptr;
  }

  // "Name" without arguments, "Name(a, b)" with them.
  std::string Text() const;
};

}  // namespace standin
