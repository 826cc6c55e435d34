// How the host writes object references, in call texts and reports alike.
#pragma once

#include <sstream>
#include <string>

#include "abi/records.h"
#include "support/number_text.h"

namespace standin {

inline std::string RefText(const ObjectRef* ref) {
  if (!ref) return "null";
  std::ostringstream text;
  text << "ref(" << ref->words[0] << "," << ref->words[1] << ","
       << ref->words[2] << ")";
  return text.str();
}

}  // namespace standin
