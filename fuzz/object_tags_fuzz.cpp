// The other plug-ins' stream tags: the first byte of the input picks a
// plug-in with an object type, the rest is its object's tag block. The
// object is read and reset, runs time slices with the bus holding the
// datums the plug-ins ask for, is drawn and clicked when it is a gauge, and
// is destroyed before the plug-in is killed.
#include <iterator>
#include <string>

#include "support/fuzz_session.h"

namespace {

const char* const kPlugins[] = {
    "fluidpower", "ndbrelay",  "squawkrelay", "voicerelay", "standbyrelay",
    "loadfactor", "blowerctl", "coldstart",   "voicedial",  "ndbdial",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  if (size == 0) return 0;
  const char* name = kPlugins[data[0] % std::size(kPlugins)];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  FuzzHost host;
  standin::LoadedPlugin& plugin = host.Load(name);
  if (host->Registrations().size() != 1) Fail("no single type registered");
  const auto [family, type] = host->Registrations().begin()->first;
  HostObject* object = host->CreateObject(family, type);
  if (!object) Fail(std::string("no object from ") + name);
  host->ReadObjectTags(object, text);
  host->ResetObject(object);

  standin::DataBus& bus = host->Bus();
  bus.Hold(MakeTag("indx"), MakeTag("supc"), standin::Datum::Int(3));
  bus.Hold(MakeTag("indx"), MakeTag("prim"), standin::Datum::Int(60));
  host->Aircraft().radios[{1, 1}] = {118.1, 121.5};
  host->Aircraft().radios[{64, 1}] = {350.0, 0.0};
  host->Aircraft().radios[{8, 1}] = {7000.0, 0.0};
  for (int frame = 1; frame <= 20; ++frame) {
    host->SetSimulatedTime(frame * 0.05);
    if (frame == 10) host->Aircraft().engineStates[1] = 4;
    host->TimeSlice(object, 0.05f);
    if (frame % 5 == 0) {
      host->ClickGauge(object, 240, 10 * frame, 5, frame % 3);
      host->DrawGauge(object);
    }
  }
  host->DestroyObject(object);
  host->Kill(plugin);
  // Syntax, and counts asking for more memory than the host grants.
  host.Check(ReportsOfKind(
      {standin::ReportKind::kObjectTags, standin::ReportKind::kMemoryRefused}));
  return 0;
}
