// How the host writes object references and vectors, in call texts and
// reports alike.
#pragma once

#include <sstream>
#include <string>

#include "abi/records.h"

namespace standin {

inline std::string RefText(const ObjectRef* ref) {
  if (!ref) return "null";
  std::ostringstream text;
  text << "ref(" << ref->words[0] << "," << ref->words[1] << ","
       << ref->words[2] << ")";
  return text.str();
}

inline std::string VectorText(const Vector3& v) {
  std::ostringstream text;
  text.precision(17);
  text << "(" << v.v[0] << ", " << v.v[1] << ", " << v.v[2] << ")";
  return text.str();
}

}  // namespace standin
