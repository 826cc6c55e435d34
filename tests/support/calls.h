// The host's record of the services a plug-in called. Plug-in tests compare
// calls as slots with typed argument values, so the host's way of writing
// them as text is free to change; the host's own tests check that text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"
#include "standin/host.h"
#include "standin/service_call.h"

namespace testing_support {

// A call as a test expects it: the slot and the values of its arguments.
struct Call {
  int slot = 0;
  std::vector<standin::CallValue> args;
};

bool operator==(const Call& a, const Call& b);
inline bool operator!=(const Call& a, const Call& b) { return !(a == b); }
// For failure messages, written here rather than by the host.
void PrintTo(const Call& call, std::ostream* out);

// Argument values, for expected calls.
namespace arg {
inline standin::CallValue Int(int64_t value) { return value; }
inline standin::CallValue Real(double value) { return value; }
inline standin::CallValue Text(std::string value) { return value; }
inline standin::CallValue Null() { return standin::NullValue{}; }
inline standin::CallValue Ref(const ObjectRef& ref) { return ref; }
inline standin::CallValue Vector(const Vector3& vector) { return vector; }
inline standin::CallValue Message(Tag id, Tag dataTag, Tag dataType,
                                  Tag receiver) {
  return standin::MessageTags{id, dataTag, dataType, receiver};
}
}  // namespace arg

// The calls since the record was last cleared, in order; only the calls to
// slotsWanted when given.
std::vector<Call> RecordedCalls(const standin::StandInHost& host,
                                const std::vector<int>& slotsWanted = {});

// The slots of those calls.
std::vector<int> CalledSlots(const standin::StandInHost& host);

// The host's texts of those calls, for the host's own tests.
std::vector<std::string> CallTexts(const standin::StandInHost& host,
                                   const std::vector<int>& slotsWanted = {});

}  // namespace testing_support
