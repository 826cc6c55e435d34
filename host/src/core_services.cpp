// The host's core services: plug-in objects, object types and memory, and a
// trap in every slot no area of the host provides.
#include <string>
#include <utility>

#include "host_internals.h"
#include "standin/code_names.h"

namespace standin {

namespace {

template <int Slot>
void Trap() {
  Host().ReportError(ReportKind::kUnprovidedSlot,
                     "service " + SlotText(Slot) +
                         (slots::ServiceName(Slot) ? ", called" : " called") +
                         ", which the stand-in host does not provide");
  Internals().Record(Slot, "trap");
}

// One trap per slot, listed by a pack expansion rather than a fold: a fold
// over every slot nests deeper than some compilers allow by default.
template <size_t... Slots>
constexpr std::array<FunctionWord, sizeof...(Slots)> TrapTable(
    std::index_sequence<Slots...>) {
  return {&Trap<static_cast<int>(Slots)>...};
}

// Services, in slot order.

HostObject* CreatePluginObject(int referenceNumber) {
  Internals().Record(slots::kCreatePluginObject, "CreatePluginObject",
                     referenceNumber);
  return &Internals().NewObjectRecord(referenceNumber, false)->abi;
}

void RegisterObjectType(void* typeList, Tag family, Tag type) {
  Internals().Record(slots::kRegisterObjectType, "RegisterObjectType",
                     TagValue{family}, TagValue{type});
  Internals().RegisterType(typeList, family, type);
}

void* HostAlloc(size_t bytes) {
  Internals().Record(slots::kHostAlloc, "HostAlloc", bytes);
  return Host().Memory().Allocate(bytes, Host().CurrentOrigin());
}

void HostFree(void* block) {
  Internals().Record(slots::kHostFree, "HostFree");
  Host().Memory().Free(block, Host().CurrentOrigin());
}

}  // namespace

void ServiceFailed(int slot, const char* what) noexcept {
  try {
    const char* name = slots::ServiceName(slot);
    Host().ReportError(ReportKind::kHostFailure,
                       std::string("the host failed while serving ") +
                           (name ? name : "a service") + ": " + what +
                           "; the call answered 0");
  } catch (...) {
    // Saying it failed too (memory refused again): the answer stands.
  }
}

void StandInHost::InstallCoreServices() {
  services_ = TrapTable(std::make_index_sequence<kHostServiceWords>());
  Install<slots::kCreatePluginObject, &CreatePluginObject>(services_);
  Install<slots::kRegisterObjectType, &RegisterObjectType>(services_);
  Install<slots::kHostAlloc, &HostAlloc>(services_);
  Install<slots::kHostFree, &HostFree>(services_);
}

}  // namespace standin
