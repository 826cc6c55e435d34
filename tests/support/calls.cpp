/*
 * Turns the host's record of service calls into forms a test can check: typed calls, slot numbers
 * or texts, all in the order the host recorded them. Comparing and printing a typed call both
 * visit its argument variants, so type and value count in a comparison and show in a failure
 * message. The functions only read the host's record.
 */
#include "calls.h"

#include <cstring>
#include <iomanip>
#include <variant>

#include "standin/tag_text.h"

namespace testing_support {

namespace {

// An empty list means no filter, so every slot passes.
bool Wanted(int slot, const std::vector<int>& slotsWanted) {
  if (slotsWanted.empty()) return true;
  for (int wanted : slotsWanted) {
    if (wanted == slot) return true;
  }
  return false;
}

// Overload resolution picks the most specific match. Two different types reach the first template
// and are unequal, so an integer 1 never equals a real 1.0.
struct SameValue {
  template <typename A, typename B>
  bool operator()(const A&, const B&) const {
    return false;
  }
  template <typename A>
  bool operator()(const A& a, const A& b) const {
    return a == b;
  }
  bool operator()(const ObjectRef& a, const ObjectRef& b) const {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  bool operator()(const Vector3& a, const Vector3& b) const {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
  }
};

struct WriteValue {
  std::ostream& out;
  void operator()(const standin::NullValue&) const { out << "null"; }
  void operator()(int64_t value) const { out << value; }
  void operator()(double value) const {
    // Seventeen significant digits tell any two different doubles apart. The suffix separates a
    // real from an integer with the same digits: 2.0 prints as "2 (real)".
    out << std::setprecision(17) << value << " (real)";
  }
  void operator()(const std::string& value) const {
    out << '"' << value << '"';
  }
  void operator()(const standin::TagValue& value) const {
    out << "tag " << standin::TagText(value.tag);
  }
  void operator()(const ObjectRef& value) const {
    out << "ref(" << value.words[0] << ',' << value.words[1] << ','
        << value.words[2] << ')';
  }
  void operator()(const Vector3& value) const {
    out << '(' << value.v[0] << ", " << value.v[1] << ", " << value.v[2] << ')';
  }
  void operator()(const standin::MessageTags& value) const {
    out << "message " << standin::TagText(value.id) << ' '
        << standin::TagText(value.dataTag) << ' '
        << standin::TagText(value.dataType) << ' '
        << standin::TagText(value.receiver);
  }
};

}  // namespace

bool operator==(const Call& a, const Call& b) {
  // Equal lengths must be settled first, because the loop indexes both lists with one counter.
  if (a.slot != b.slot || a.args.size() != b.args.size()) return false;
  for (size_t i = 0; i < a.args.size(); ++i) {
    if (!std::visit(SameValue{}, a.args[i], b.args[i])) return false;
  }
  return true;
}

// GoogleTest finds this by argument-dependent lookup when it prints a Call in a failed
// expectation.
void PrintTo(const Call& call, std::ostream* out) {
  *out << "slot " << call.slot << " (";
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) *out << ", ";
    std::visit(WriteValue{*out}, call.args[i]);
  }
  *out << ')';
}

std::vector<Call> RecordedCalls(const standin::StandInHost& host,
                                const std::vector<int>& slotsWanted) {
  std::vector<Call> calls;
  for (const standin::ServiceCall& call : host.Calls()) {
    if (!Wanted(call.slot, slotsWanted)) continue;
    Call typed{call.slot, {}};
    for (const standin::CallArg& arg : call.args)
      typed.args.push_back(arg.value);
    calls.push_back(typed);
  }
  return calls;
}

std::vector<int> CalledSlots(const standin::StandInHost& host) {
  std::vector<int> slots;
  for (const auto& call : host.Calls()) slots.push_back(call.slot);
  return slots;
}

std::vector<std::string> CallTexts(const standin::StandInHost& host,
                                   const std::vector<int>& slotsWanted) {
  std::vector<std::string> texts;
  for (const auto& call : host.Calls()) {
    if (Wanted(call.slot, slotsWanted)) texts.push_back(call.Text());
  }
  return texts;
}

}  // namespace testing_support
