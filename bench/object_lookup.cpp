// The stand-in host's own cost per object as the objects grow in number:
// every call into an object's plug-in finds the object's record by its
// handle, so a frame of time slices, and making and destroying the objects,
// cost in proportion to their number (Google Benchmark fits the
// complexity), not to its square.
#include <benchmark/benchmark.h>

#include <vector>

#include "abi/tags.h"
#include "support/dynamic_library.h"
#include "standin/host.h"

namespace {

constexpr Tag kRelayType = MakeTag("pcom");

// A host with voicerelay loaded and n of its objects, made and reset as an
// aircraft's load makes them.
class RelayObjects {
 public:
  explicit RelayObjects(int64_t n)
      : host_(standin::ExecutableFolder() + "/modules") {
    host_.SetRecordingCalls(false);
    plugin_ = host_.Load("voicerelay");
    if (!plugin_) return;
    for (int64_t i = 0; i < n; ++i) Make();
  }
  ~RelayObjects() {
    DestroyAll();
    if (plugin_) host_.Kill(*plugin_);
  }

  bool Loaded() const { return plugin_ != nullptr; }
  void Make() {
    HostObject* object = host_.CreateObject(tags::kSubsystem, kRelayType);
    host_.ReadObjectTags(object, "<endo>");
    host_.ResetObject(object);
    objects_.push_back(object);
  }
  void DestroyAll() {
    for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) {
      host_.DestroyObject(*object);
    }
    objects_.clear();
  }
  void Frame() {
    for (HostObject* object : objects_) host_.TimeSlice(object, 0.05f);
    host_.Bus().ClearMessages();
  }

 private:
  standin::StandInHost host_;
  standin::LoadedPlugin* plugin_ = nullptr;
  std::vector<HostObject*> objects_;
};

void ObjectTimeSlices(benchmark::State& state) {
  RelayObjects relays(state.range(0));
  if (!relays.Loaded()) {
    state.SkipWithError("voicerelay does not load");
    return;
  }
  for (auto _ : state) relays.Frame();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ObjectTimeSlices)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void ObjectsMadeAndDestroyed(benchmark::State& state) {
  RelayObjects relays(0);
  if (!relays.Loaded()) {
    state.SkipWithError("voicerelay does not load");
    return;
  }
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) relays.Make();
    relays.DestroyAll();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ObjectsMadeAndDestroyed)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
