// The effect stream: the input is the tag block of one "sefx" object of
// fxspawner. The object is read and reset, its cycle runs through every
// engine state with the aircraft moving, then it is destroyed and the
// plug-in killed. World-object files may appear only under data/.
#include <utility>

#include "support/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FuzzHost host;
  standin::LoadedPlugin& fxspawner = host.Load("fxspawner");
  HostObject* effect = host->CreateObject(tags::kSubsystem, MakeTag("sefx"));
  if (!effect) Fail("no sefx object");
  host->ReadObjectTags(effect, text);
  host->ResetObject(effect);

  // (engine state, slices): spawn and cycle, let a cycle finish, spawn
  // again, remove at once, freeze, and run on.
  const std::pair<int, int> kEngine[] = {{4, 30}, {2, 10}, {4, 10}, {3, 1},
                                         {4, 5},  {1, 3},  {2, 5},  {0, 1}};
  standin::UserAircraft& aircraft = host->Aircraft();
  int frame = 0;
  for (const auto& [state, slices] : kEngine) {
    aircraft.engineStates[1] = state;
    for (int i = 0; i < slices; ++i, ++frame) {
      aircraft.position = {{frame * 1.5, -frame * 0.5, 100.0 + frame}};
      aircraft.orientation = {{0.01 * frame, 0.1 * frame, 0.0}};
      host->TimeSlice(effect, 0.05f);
    }
  }
  host->DestroyObject(effect);
  host->Kill(fxspawner);
  // Syntax, and counts asking for more memory than the host grants.
  host.Check(ReportsOfKind(
      {standin::ReportKind::kObjectTags, standin::ReportKind::kMemoryRefused}));
  return 0;
}
