/*
 * Turns a service call into one line of text. ServiceCall::Text joins the arguments, and each
 * CallArg::Text visits its value with a ValueText that carries the argument's display choice, so
 * the same number can come out in hex or decimal.
 */
#include "standin/service_call.h"

#include <iomanip>
#include <sstream>

#include "standin/tag_text.h"
#include "support/number_text.h"
#include "value_text.h"

namespace standin {

namespace {

// "(x, y, z)" with each number as NumberText shows it.
std::string VectorText(const Vector3& v) {
  return "(" + NumberText(v.v[0]) + ", " + NumberText(v.v[1]) + ", " +
         NumberText(v.v[2]) + ")";
}

// Needs an overload for each type that CallArg's value can hold, since std::visit calls it with
// whichever is there.
struct ValueText {
  CallArg::Shown shown;

  std::string operator()(const NullValue&) const { return "null"; }
  std::string operator()(int64_t value) const {
    if (shown != CallArg::Shown::kHex) return std::to_string(value);
    std::ostringstream text;
    // Six digits is a minimum width: 255 gives 0x0000ff, and a longer value is not cut.
    text << "0x" << std::hex << std::setw(6) << std::setfill('0') << value;
    return text.str();
  }
  std::string operator()(double value) const {
    std::ostringstream text;
    // Nine digits tell any two floats apart.
    text.precision(shown == CallArg::Shown::kSixDigits ? 6 : 9);
    // The float 0.1, widened to double, shows as 0.100000001 with nine digits and as 0.1 with six.
    text << value;
    return text.str();
  }
  std::string operator()(const std::string& value) const {
    return shown == CallArg::Shown::kQuoted ? "\"" + value + "\"" : value;
  }
  std::string operator()(const TagValue& value) const {
    return TagText(value.tag);
  }
  std::string operator()(const ObjectRef& value) const {
    return RefText(&value);
  }
  std::string operator()(const Vector3& value) const {
    return VectorText(value);
  }
  std::string operator()(const MessageTags& value) const {
    return TagText(value.id) + " " + TagText(value.dataTag) + " " +
           TagText(value.dataType) + " " + TagText(value.receiver);
  }
};

}  // namespace

std::string CallArg::Text() const {
  const std::string text = std::visit(ValueText{shown}, value);
  return label ? std::string(label) + " " + text : text;
}

std::string ServiceCall::Text() const {
  // A call without arguments is shown as the bare name, with no empty parentheses.
  if (args.empty()) return name;
  std::string text = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += args[i].Text();
  }
  return text + ")";
}

}  // namespace standin
