// Shared by the files that implement the host's services.
#pragma once

#include <array>
#include <sstream>
#include <string>
#include <type_traits>

#include "abi/service_table.h"
#include "standin/host.h"
#include "standin/number_text.h"

namespace standin {

inline StandInHost& Host() { return StandInHost::Current(); }

// Puts a service in its slot; the compiler checks the slot's signature.
template <int Slot, typename Fn>
void Install(std::array<FunctionWord, kHostServiceWords>& table, Fn service) {
  static_assert(std::is_same_v<Fn, typename slots::ServiceSlot<Slot>::Fn>,
                "a service has the signature of its slot");
  table[Slot] = reinterpret_cast<FunctionWord>(service);
}

inline std::string RefText(const ObjectRef* ref) {
  if (!ref) return "null";
  std::ostringstream text;
  text << "ref(" << ref->words[0] << "," << ref->words[1] << ","
       << ref->words[2] << ")";
  return text.str();
}

inline std::string VectorText(const Vector3& v) {
  return "(" + NumberText(v.v[0]) + ", " + NumberText(v.v[1]) + ", " +
         NumberText(v.v[2]) + ")";
}

}  // namespace standin
