// The exhaust effect, driven through the host as the simulator would: its
// definition tags, the world-object files, the engine-driven cycle and the
// placement beside the aircraft.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "standin/data_bus.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "standin/world_objects.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"
#include "support/services.h"
#include "support/world_object_text.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr Tag kSefx = MakeTag("sefx");

// The file the effect writes for a model, as the platform ends its lines.
std::string DefinitionFileFor(const std::string& model) {
  return WorldObjectText(model, kPlatformLineBreak);
}

// What CreateWorldObject found when the plug-in called it.
struct CreateCall {
  std::string path;
  std::optional<std::string> text;  // the file at that moment
  std::vector<std::string> tree;    // the working directory's entries then
};

// Services that tests put in front of the host's own, recording what the
// plug-in passes. Plain functions, so the state is file-wide.
struct Recorder {
  CreateWorldObjectFn hostCreate = nullptr;
  const ScratchFolder* folder = nullptr;
  std::vector<CreateCall> creates;

  Vector3 related{};  // RelatePositions answers this
  std::vector<std::pair<Vector3, Vector3>> relateArguments;
  Vector3 orientation{};  // ComputeOrientation answers this
  std::vector<std::array<Vector3, 3>> orientationArguments;  // input, pair
};
Recorder* recorder = nullptr;

HostObject* RecordingCreateWorldObject(const char* path, int reference) {
  recorder->creates.push_back(
      {path, standin::TextStream::ReadFile(path), recorder->folder->Entries()});
  return recorder->hostCreate(path, reference);
}

Vector3* FixedRelatePositions(Vector3* result, const Vector3* from,
                              const Vector3* to) {
  recorder->relateArguments.push_back({*from, *to});
  *result = recorder->related;
  return result;
}

void FixedComputeOrientation(Vector3* input, Vector3* orientation,
                             Vector3* pair) {
  recorder->orientationArguments.push_back({*input, pair[0], pair[1]});
  *orientation = recorder->orientation;
}

bool SameVector(const Vector3& a, const Vector3& b) {
  return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

// The drift after one object: a step of k hundredths, back to 0 above 0.5.
double NextDrift(double drift, int k) {
  drift = drift + k / 100.0;
  return drift > 0.5 ? 0.0 : drift;
}

class FxspawnerTest : public HostTest {
 protected:
  FxspawnerTest() {
    std::filesystem::create_directory(workingDirectory.Path() / "data");
    record.folder = &workingDirectory;
    recorder = &record;
  }
  ~FxspawnerTest() override { recorder = nullptr; }

  // Loads the plug-in; stubs installed before this are what it calls.
  void Start() { plugin = &Load("fxspawner"); }

  void RecordCreates() {
    record.hostCreate = ReplaceService<slots::kCreateWorldObject>(
        host, &RecordingCreateWorldObject);
  }

  HostObject* AddEffect(const std::string& definition) {
    HostObject* object = host.CreateObject(tags::kSubsystem, kSefx);
    EXPECT_NE(object, nullptr);
    host.ReadObjectTags(object, definition);
    host.ResetObject(object);
    return object;
  }

  void Engine(int state) { host.Aircraft().engineStates[1] = state; }

  // One time slice; returns its world-object calls in order, one letter
  // each: C create, P place, D destroy.
  std::string Slice(HostObject* object, float seconds = 0.1f) {
    host.ClearCalls();
    host.TimeSlice(object, seconds);
    return WorldCalls();
  }

  std::string WorldCalls() const {
    std::string letters;
    for (const auto& call : host.Calls()) {
      if (call.slot == slots::kCreateWorldObject) letters += 'C';
      if (call.slot == slots::kSetObjectPosition) letters += 'P';
      if (call.slot == slots::kDestroyWorldObject) letters += 'D';
    }
    return letters;
  }

  // Live world objects in creation order, which is the table's order.
  std::vector<const standin::WorldObject*> Live() {
    std::vector<const standin::WorldObject*> live;
    for (const auto& [id, object] : host.World().All()) {
      if (!object.destroyed) live.push_back(&object);
    }
    return live;
  }

  std::vector<std::string> LiveModels() {
    std::vector<std::string> models;
    for (const auto* object : Live()) models.push_back(object->model);
    return models;
  }

  void DestroyAndKill(std::initializer_list<HostObject*> objects) {
    for (HostObject* object : objects) host.DestroyObject(object);
    host.Kill(*plugin);
  }

  ScratchFolder workingDirectory{ScratchFolder::kWorkingDirectory};
  Recorder record;
  standin::LoadedPlugin* plugin = nullptr;
};

// ---- World-object files ----------------------------------------------------

TEST_F(FxspawnerTest, EachWorldObjectHasItsOwnFileDeletedBeforeTheNext) {
  RecordCreates();
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 3 <arry> puff smoke puff");
  Engine(4);
  EXPECT_EQ(Slice(effect), "CCCPPP");

  ASSERT_EQ(record.creates.size(), 3u);
  const std::vector<std::string> models = {"puff", "smoke", "puff"};
  for (size_t i = 0; i < 3; ++i) {
    const CreateCall& call = record.creates[i];
    EXPECT_EQ(call.path, "data//" + models[i] + ".txt");
    ASSERT_TRUE(call.text) << call.path;
    EXPECT_EQ(*call.text, DefinitionFileFor(models[i]));
    // Only this entry's file exists while the host reads it.
    EXPECT_EQ(call.tree,
              (std::vector<std::string>{"data", "data/" + models[i] + ".txt"}));
  }
  EXPECT_EQ(workingDirectory.Entries(), std::vector<std::string>{"data"});
  EXPECT_EQ(LiveModels(), models);
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

TEST_F(FxspawnerTest, WithoutADataFolderTheHostIsStillAskedAndBuildsNothing) {
  fs::remove(workingDirectory.Path() / "data");
  RecordCreates();
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 1 <arry> puff");
  Engine(4);
  EXPECT_EQ(Slice(effect), "C");
  ASSERT_EQ(record.creates.size(), 1u);
  EXPECT_FALSE(record.creates[0].text);
  EXPECT_TRUE(Live().empty());
  EXPECT_TRUE(workingDirectory.Entries().empty());
}

// A host whose plug-ins must leave the aircraft's files alone (one probing
// a gauge's click areas) fails their fopen before it touches a file: the
// effect still asks for its object and nothing is written in data/.
TEST_F(FxspawnerTest, AHostThatRefusesPluginFilesGetsNoneWritten) {
  host.SetPluginFilesRefused(true);
  RecordCreates();
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 1 <arry> puff");
  Engine(4);
  EXPECT_EQ(Slice(effect), "C");
  ASSERT_EQ(record.creates.size(), 1u);
  EXPECT_FALSE(record.creates[0].text);
  EXPECT_TRUE(Live().empty());
  EXPECT_EQ(workingDirectory.Entries(), std::vector<std::string>{"data"});
  DestroyAndKill({effect});
}

// ---- The definition --------------------------------------------------------

struct PlacementCase {
  const char* name;
  const char* definition;
  float height;
  float distance;
};

const PlacementCase kPlacementCases[] = {
    {"AllThree", R"(<pxCG> "0,1.5,-12")", 1.5f, -12.0f},
    {"TwoLeaveTheDistance", R"(<pxCG> "0,2")", 2.0f, 0.0f},
    {"LaterTwoKeepTheEarlierDistance", R"(<pxCG> "0,4,9" <pxCG> "0,2")", 2.0f,
     9.0f},
    {"NoLeadingNumberChangesNothing", R"(<pxCG> "0,4,9" <pxCG> "x,1,1")", 4.0f,
     9.0f},
    {"FirstNumberAloneChangesNothing", R"(<pxCG> "0,4,9" <pxCG> "7")", 4.0f,
     9.0f},
    {"MalformedSeparatorStopsTheScan", R"(<pxCG> "0,4,9" <pxCG> "0,5;6")", 5.0f,
     9.0f},
    {"SpacesBeforeNumbersAreFine", R"(<pxCG> "0, 3.25, -1e1")", 3.25f, -10.0f},
    // 31 characters: the read keeps 30, so the trailing 7 is never seen.
    {"TextIsCutToThirtyCharacters",
     R"(<pxCG> "0,4,9" <pxCG> "0,1,000000000000000000000000007")", 1.0f, 0.0f},
    {"EmptyTextChangesNothing", R"(<pxCG> "0,4,9" <pxCG> "")", 4.0f, 9.0f},
};

class FxspawnerPlacement : public FxspawnerTest,
                           public ::testing::WithParamInterface<PlacementCase> {
};

// With the aircraft at the origin facing along component 0, and no drift yet,
// the first object stands at (distance, 0, height).
TEST_P(FxspawnerPlacement, FirstObjectStandsAtTheScannedDistanceAndHeight) {
  Start();
  HostObject* effect = AddEffect(std::string(GetParam().definition) +
                                 " <scnd> 1 <num_> 1 <arry> puff");
  Engine(4);
  EXPECT_EQ(Slice(effect), "CP");
  ASSERT_EQ(Live().size(), 1u);
  const Vector3& p = Live()[0]->position;
  EXPECT_EQ(p.v[0], static_cast<double>(GetParam().distance));
  EXPECT_EQ(p.v[1], 0.0);
  EXPECT_EQ(p.v[2], static_cast<double>(GetParam().height));
}

INSTANTIATE_TEST_SUITE_P(PxcgScan, FxspawnerPlacement,
                         ::testing::ValuesIn(kPlacementCases), ByName());

TEST_F(FxspawnerTest, InstanceRecordStartsClearAndHoldsTheRawPlacementText) {
  Start();
  HostObject* effect = host.CreateObject(tags::kSubsystem, kSefx);
  ASSERT_NE(effect, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(effect->instance);
  const size_t size = host.Memory().Requests().back();
  EXPECT_EQ(size, sizeof(void*) == 4 ? 48u : 56u);
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

  host.ReadObjectTags(effect, R"(<pxCG> "0,1,000000000000000000000000007")");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes),
               "0,1,00000000000000000000000000");
}

TEST_F(FxspawnerTest, ReadTagTakesItsFourTagsOnly) {
  Start();
  HostObject* effect = host.CreateObject(tags::kSubsystem, kSefx);
  host.Memory().FailAllocation(1);
  HostObject* bare = host.CreateObject(tags::kSubsystem, kSefx);
  ASSERT_EQ(bare->instance, nullptr);
  auto readTag = plugin->Callback<ReadTagFn>(kReadTag);
  ASSERT_NE(readTag, nullptr);
  const std::pair<Tag, int> cases[] = {
      {MakeTag("pxCG"), 1}, {MakeTag("scnd"), 1}, {MakeTag("num_"), 1},
      {MakeTag("arry"), 1}, {MakeTag("mes1"), 0}, {MakeTag("sefx"), 0}};
  for (HostObject* object : {effect, bare}) {
    for (const auto& [tag, expected] : cases) {
      standin::TextStream stream("t", "");
      int taken = -1;
      host.ClearCalls();
      host.CallAs(*plugin, "ReadTag",
                  [&, tag = tag] { taken = readTag(object, &stream, tag); });
      EXPECT_EQ(taken, expected) << standin::TagText(tag);
      if (object == bare || expected == 0) {
        EXPECT_TRUE(host.Calls().empty()) << standin::TagText(tag);
      }
    }
  }
  // Without instance data a time slice and ObjectDestroy do nothing.
  Engine(4);
  host.ClearCalls();
  host.TimeSlice(bare, 0.1f);
  host.DestroyObject(bare);
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(FxspawnerTest, CountOfZeroOrLessAllocatesNothingAndKeepsTheTable) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> puff smoke");
  for (int count : {0, -1, -2147483647 - 1}) {
    const size_t allocations = host.Memory().AllocationCount();
    const size_t frees = host.Memory().FreeCount();
    host.ReadObjectTags(effect, "<num_> " + std::to_string(count));
    EXPECT_EQ(host.Memory().AllocationCount(), allocations) << count;
    EXPECT_EQ(host.Memory().FreeCount(), frees) << count;
  }
  // The table and the names are still there, and nothing is in reach.
  EXPECT_EQ(host.Memory().LiveBlocks(), 5u);
  Engine(4);
  EXPECT_EQ(Slice(effect), "");
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

TEST_F(FxspawnerTest, NamesBeforeAnyCountAreNotRead) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <arry> puff <num_> 1");
  const auto& calls = host.Calls();
  for (const auto& call : calls) EXPECT_NE(call.slot, slots::kReadString);
  Engine(4);
  EXPECT_EQ(Slice(effect), "");  // an entry without a name gets nothing
  EXPECT_TRUE(Live().empty());
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

// ---- The cycle -------------------------------------------------------------

TEST_F(FxspawnerTest, TimeSliceAsksInOrderThenSpawnsAndPlacesInTheSameSlice) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> puff smoke");
  Engine(4);
  const size_t allocations = host.Memory().AllocationCount();
  host.ClearCalls();
  host.TimeSlice(effect, 0.1f);
  EXPECT_EQ(
      CalledSlots(),
      (std::vector<int>{slots::kGetUserVehicle, slots::kGetObjectPosition,
                        slots::kGetObjectOrientation, slots::kGetEngineState,
                        slots::kCreateWorldObject, slots::kCreateWorldObject,
                        slots::kComputeOrientation, slots::kRelatePositions,
                        slots::kSetObjectPosition, slots::kSetObjectOrientation,
                        slots::kRelatePositions, slots::kSetObjectPosition,
                        slots::kSetObjectOrientation}));
  EXPECT_EQ(
      RecordedCalls({slots::kGetEngineState}),
      (std::vector<Call>{{slots::kGetEngineState, {UserRef(), arg::Int(1)}}}));

  // Later slices allocate nothing and touch no file.
  host.ClearCalls();
  host.TimeSlice(effect, 0.1f);
  EXPECT_EQ(
      CalledSlots(),
      (std::vector<int>{slots::kGetUserVehicle, slots::kGetObjectPosition,
                        slots::kGetObjectOrientation, slots::kGetEngineState,
                        slots::kComputeOrientation, slots::kRelatePositions,
                        slots::kSetObjectPosition, slots::kSetObjectOrientation,
                        slots::kRelatePositions, slots::kSetObjectPosition,
                        slots::kSetObjectOrientation}));
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
}

struct EngineStep {
  int state;
  const char* calls;  // C create, P place, D destroy
};

TEST_F(FxspawnerTest, EngineStateDrivesTheCycle) {
  Start();
  // A cycle of 0.25 s in slices of 0.1 s: three placements, then removal.
  HostObject* effect = AddEffect("<scnd> 0.25 <num_> 2 <arry> puff smoke");
  const EngineStep steps[] = {
      {0, ""},     {2, ""},     {3, ""},   // nothing runs yet
      {4, "CCPP"},                         // spawn and place: 0.1 s
      {4, "PP"},                           // 0.2 s
      {1, ""},     {7, ""},     {-4, ""},  // frozen: the clock stands still
      {2, "PP"},                           // 0.3 s: the last placement
      {2, "DD"},                           // past the duration: removal
      {2, ""},                             // state 2 starts nothing
      {4, "CCPP"},                         // a new cycle
      {3, "DD"},                           // state 3 removes at once
      {3, ""},     {4, "CCPP"}, {4, "PP"},
      {4, "PP"},   {4, "DD"},  // removal in state 4 ...
      {4, "CCPP"},             // ... and the next spawn after it
  };
  int index = 0;
  for (const EngineStep& step : steps) {
    Engine(step.state);
    EXPECT_EQ(Slice(effect), step.calls)
        << "step " << index << " in state " << step.state;
    ++index;
  }
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(Live().empty());
}

TEST_F(FxspawnerTest, FrozenObjectsStayWhereTheyAre) {
  Start();
  HostObject* effect =
      AddEffect(R"(<pxCG> "0,1,5" <scnd> 1 <num_> 1 <arry> puff)");
  Engine(4);
  Slice(effect);
  const Vector3 placed = Live()[0]->position;
  host.Aircraft().position = {{100.0, 200.0, 300.0}};
  Engine(1);
  EXPECT_EQ(Slice(effect), "");
  EXPECT_TRUE(SameVector(Live()[0]->position, placed));
  Engine(2);
  EXPECT_EQ(Slice(effect), "P");
  EXPECT_FALSE(SameVector(Live()[0]->position, placed));
}

TEST_F(FxspawnerTest, DurationOfZeroOrLessCreatesAndRemovesInOneSlice) {
  RecordCreates();
  Start();
  for (const char* duration : {"0", "-1"}) {
    HostObject* effect = AddEffect(std::string("<scnd> ") + duration +
                                   " <num_> 2 <arry> puff smoke");
    Engine(4);
    for (int slice = 0; slice < 3; ++slice) {
      record.creates.clear();
      EXPECT_EQ(Slice(effect), "CCDD") << duration;
      ASSERT_EQ(record.creates.size(), 2u);
      EXPECT_EQ(*record.creates[1].text, DefinitionFileFor("smoke"));
      EXPECT_EQ(workingDirectory.Entries(), std::vector<std::string>{"data"});
      EXPECT_TRUE(Live().empty());
    }
    host.DestroyObject(effect);
  }
  host.Kill(*plugin);
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

// The host's answers are fixed here, so every coordinate is known exactly;
// the drift is followed by finding which of its five possible steps each
// position shows.
TEST_F(FxspawnerTest, PlacementArithmeticFollowsTheHostsAnswers) {
  record.related = {{7.0, -3.0, 0.625}};
  record.orientation = {{0.125, -0.5, 2.25}};
  ReplaceService<slots::kRelatePositions>(host, &FixedRelatePositions);
  ReplaceService<slots::kComputeOrientation>(host, &FixedComputeOrientation);
  Start();
  HostObject* effect =
      AddEffect(R"(<pxCG> "0,1.5,-12" <scnd> 10 <num_> 3 <arry> a b c)");
  const Vector3 u = {{1000.5, -250.25, 300.125}};
  const Vector3 o = {{0.3, 1.1, 0.05}};
  host.Aircraft().position = u;
  host.Aircraft().orientation = o;
  Engine(4);

  double drift = 0.0;  // at load
  std::vector<double> heights(3, 0.0);
  for (int slice = 0; slice < 4; ++slice) {
    record.relateArguments.clear();
    record.orientationArguments.clear();
    EXPECT_EQ(Slice(effect), slice == 0 ? "CCCPPP" : "PPP");

    ASSERT_EQ(record.orientationArguments.size(), 1u);
    const auto& [input, first, second] = record.orientationArguments[0];
    EXPECT_TRUE(SameVector(input, Vector3{}));
    EXPECT_TRUE(SameVector(first, Vector3{}));
    // The latest answer of RelatePositions, none before the first placement.
    EXPECT_TRUE(SameVector(second, slice == 0 ? Vector3{} : record.related));

    const auto live = Live();
    ASSERT_EQ(live.size(), 3u);
    ASSERT_EQ(record.relateArguments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const Vector3& p = live[i]->position;
      // The first object of all sees the load value; every other one of the
      // five possible steps from the previous drift.
      std::optional<double> matched;
      for (int k = 0; k < 5 && !matched; ++k) {
        const double candidate =
            slice == 0 && i == 0 ? 0.0 : NextDrift(drift, k);
        const double d = static_cast<double>(-12.0f) - candidate;
        if (p.v[0] == u.v[0] + std::cos(o.v[1]) * d &&
            p.v[1] == u.v[1] + std::sin(o.v[1]) * d) {
          matched = candidate;
        }
      }
      ASSERT_TRUE(matched) << "slice " << slice << " object " << i;
      drift = *matched;
      const auto& [from, to] = record.relateArguments[i];
      EXPECT_TRUE(SameVector(from, u));
      EXPECT_EQ(to.v[0], p.v[0]);
      EXPECT_EQ(to.v[1], p.v[1]);
      EXPECT_EQ(to.v[2], heights[i]) << "the previous placement's height";
      heights[i] = std::sin(o.v[0]) * 0.625 + u.v[2] + 1.5;
      EXPECT_EQ(p.v[2], heights[i]);
      EXPECT_TRUE(SameVector(live[i]->orientation, record.orientation));
    }
  }
}

// With the aircraft at the origin facing along component 0, an object's
// component 0 is the distance less the drift.
TEST_F(FxspawnerTest, DriftStepsUpToFourHundredthsAndResetsAboveOneHalf) {
  Start();
  HostObject* effect =
      AddEffect(R"(<pxCG> "0,0,2" <scnd> 1000 <num_> 5 <arry> a b c d e)");
  Engine(4);
  double drift = 0.0;
  bool first = true;
  std::set<int> steps;
  int resets = 0;
  for (int slice = 0; slice < 100; ++slice) {
    Slice(effect);
    for (const auto* object : Live()) {
      const double shown = object->position.v[0];
      std::vector<double> matches;
      std::vector<int> ks;
      for (int k = 0; k < 5; ++k) {
        const double candidate = first ? 0.0 : NextDrift(drift, k);
        if (2.0 - candidate == shown) {
          matches.push_back(candidate);
          ks.push_back(k);
        }
      }
      ASSERT_FALSE(matches.empty())
          << "no step of 0 to 0.04 explains " << shown;
      if (!first) {
        const bool reset = drift + ks[0] / 100.0 > 0.5;
        resets += reset;
        if (!reset) steps.insert(ks[0]);
      }
      drift = matches[0];
      first = false;
      ASSERT_GE(drift, 0.0);
      ASSERT_LE(drift, 0.5);
    }
  }
  // 500 draws: every step size shows up and the drift wraps several times.
  EXPECT_EQ(steps, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_GE(resets, 2);
}

// The steps are rand() % 5 hundredths, and rand() is the Windows C
// runtime's unseeded sequence (41, 18467, 6334, 26500, 19169, ...) on every
// build, starting afresh with each host.
TEST_F(FxspawnerTest, DriftStepsFollowTheWindowsRuntimesUnseededRand) {
  Start();
  HostObject* effect =
      AddEffect(R"(<pxCG> "0,0,2" <scnd> 1000 <num_> 5 <arry> a b c d e)");
  Engine(4);
  Slice(effect);
  double drift = 0.0;
  std::vector<double> expected;
  for (const int draw : {41, 18467, 6334, 26500, 19169}) {
    expected.push_back(2.0 - drift);
    drift = NextDrift(drift, draw % 5);
  }
  std::vector<double> shown;
  for (const auto* object : Live()) shown.push_back(object->position.v[0]);
  EXPECT_EQ(shown, expected);
}

TEST_F(FxspawnerTest, NegativeDistanceStandsOnTheOtherSide) {
  Start();
  HostObject* effect =
      AddEffect(R"(<pxCG> "0,0,-3" <scnd> 1 <num_> 1 <arry> puff)");
  host.Aircraft().orientation = {{0.0, 0.5, 0.0}};
  Engine(4);
  Slice(effect);
  const Vector3& p = Live()[0]->position;
  EXPECT_EQ(p.v[0], std::cos(0.5) * -3.0);
  EXPECT_EQ(p.v[1], std::sin(0.5) * -3.0);
  EXPECT_LT(p.v[0], 0.0);
  EXPECT_LT(p.v[1], 0.0);
}

TEST_F(FxspawnerTest, RebuildDuringACycleDestroysItsObjectsAndTheCycleRunsOut) {
  Start();
  HostObject* first = AddEffect("<scnd> 1 <num_> 2 <arry> a b");
  Engine(4);
  EXPECT_EQ(Slice(first), "CCPP");
  float elapsed = 0.1f;

  host.ClearCalls();
  HostObject* second = AddEffect("<scnd> 0.5 <num_> 3 <arry> c d e");
  EXPECT_EQ(WorldCalls(), "DD");  // 0.1 s is within the new duration
  EXPECT_TRUE(Live().empty());

  // The running cycle goes on with an empty table until its own duration
  // has passed; the next spawn uses the new table.
  while (elapsed < 1.0f) {
    EXPECT_EQ(Slice(first), "");
    elapsed += 0.1f;
  }
  EXPECT_EQ(Slice(first), "");  // the removal, with nothing to remove
  EXPECT_EQ(Slice(first), "CCPP");
  EXPECT_EQ(LiveModels(), (std::vector<std::string>{"a", "b"}));
  DestroyAndKill({first, second});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(Live().empty());
}

TEST_F(FxspawnerTest, DestroyDuringACycleLeavesTheCycleToTimeOut) {
  Start();
  HostObject* first = AddEffect("<scnd> 1 <num_> 2 <arry> a b");
  Engine(4);
  EXPECT_EQ(Slice(first), "CCPP");
  float elapsed = 0.1f;
  host.ClearCalls();
  host.DestroyObject(first);
  EXPECT_EQ(WorldCalls(), "DD");
  EXPECT_EQ(first->instance, nullptr);
  EXPECT_EQ(host.Memory().LiveBlocks(), 1u);  // the shared table only
  EXPECT_TRUE(Live().empty());

  // A later object's first cycle waits for the stale one to time out. Its
  // "num_" rebuilds the table at 0.1 s, within its duration of 0.3 s.
  HostObject* second = AddEffect("<scnd> 0.3 <num_> 1 <arry> c");
  int waited = 0;
  while (elapsed < 0.3f) {
    EXPECT_EQ(Slice(second), "");
    elapsed += 0.1f;
    ++waited;
  }
  EXPECT_EQ(waited, 2);
  EXPECT_EQ(Slice(second), "");  // the stale cycle's removal
  EXPECT_EQ(Slice(second), "CP");
  DestroyAndKill({second});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(Live().empty());
}

TEST_F(FxspawnerTest, TwoObjectsShareOneCycleAndOneTable) {
  Start();
  HostObject* one = AddEffect("<scnd> 1 <num_> 1 <arry> a");
  HostObject* two = AddEffect("<scnd> 1 <num_> 2 <arry> b c");
  Engine(4);
  // The first object spawns its one name into the shared table; the second
  // object's slice places that same object and advances the same clock.
  EXPECT_EQ(Slice(one), "CP");
  EXPECT_EQ(Slice(two), "P");
  EXPECT_EQ(LiveModels(), std::vector<std::string>{"a"});
  const uint32_t shared = Live()[0]->id;
  int frames = 1;
  std::string last;
  while (!host.World().ById(shared)->destroyed) {
    ASSERT_LT(frames, 10);
    last = Slice(one);
    last += "|" + Slice(two);
    ++frames;
  }
  // 0.2 s a frame: the cycle of 1 s is over after five frames. The removal
  // comes in the first object's slice, so the second object's slice starts
  // the next cycle, with its own two names.
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(last, "D|CCPP");
  EXPECT_EQ(host.World().ById(shared)->placements, 10);
  EXPECT_EQ(LiveModels(), (std::vector<std::string>{"b", "c"}));
  DestroyAndKill({one, two});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

// ---- Sound handling of outside input ---------------------------------------

TEST_F(FxspawnerTest, ModelNamesThatAreNotPlainFileNamesGetNothing) {
  {
    std::ofstream victim(workingDirectory.Path() / "victim.txt");
    victim << "keep";
  }
  fs::create_directory(workingDirectory.Path() / "data" / "a");
  const std::vector<std::string> before = workingDirectory.Entries();
  RecordCreates();
  Start();
  HostObject* effect = AddEffect(
      R"(<scnd> 1 <num_> 8 <arry> "../victim" "a/b" "a\b" ".." "" "x..y" )"
      R"("puff" "..\victim")");
  Engine(4);
  EXPECT_EQ(Slice(effect), "CP");
  ASSERT_EQ(record.creates.size(), 1u);
  EXPECT_EQ(record.creates[0].path, "data//puff.txt");
  EXPECT_EQ(LiveModels(), std::vector<std::string>{"puff"});
  EXPECT_EQ(workingDirectory.Entries(), before);
  std::ifstream victim(workingDirectory.Path() / "victim.txt");
  std::string kept;
  victim >> kept;
  EXPECT_EQ(kept, "keep");
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

// What the aircraft's packer may leave where the effect writes a world
// object's file: the write is refused with an error naming the file, nothing
// outside data/ is written or created, nothing blocks, and the effect's other
// entries go on.
enum class Planted { kFolder, kLinkToAFile, kLinkToNothing, kPipe };

struct PlantedCase {
  const char* name;
  Planted what;
  const char* why;
};

void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }

class FxspawnerPlanted : public FxspawnerTest,
                         public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(FxspawnerPlanted, AnythingButARegularFileWhereItWritesIsRefused) {
  const PlantedCase& row = GetParam();
  const fs::path outside = workingDirectory.Path() / "victim.txt";
  const fs::path at = workingDirectory.Path() / "data" / "puff.txt";
  switch (row.what) {
    case Planted::kFolder:
      fs::create_directory(at);
      break;
    case Planted::kLinkToAFile:
      std::ofstream(outside) << "keep";
      fs::create_symlink(outside, at);
      break;
    case Planted::kLinkToNothing:
      fs::create_symlink(outside, at);
      break;
    case Planted::kPipe:
#if !defined(_WIN32)
      ASSERT_EQ(mkfifo(at.string().c_str(), 0600), 0);
#endif
      break;
  }
  const bool victimBefore = fs::exists(outside);
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> puff smoke");
  Engine(4);
  Slice(effect);
  EXPECT_EQ(LiveModels(), std::vector<std::string>{"smoke"});
  const std::string expected =
      std::string("fopen: cannot write data//puff.txt: it ") + row.why;
  bool named = false;
  for (const std::string& error : host.Errors()) {
    named |= error.find(expected) != std::string::npos;
  }
  EXPECT_TRUE(named) << "no error with: " << expected;
  EXPECT_EQ(fs::exists(outside), victimBefore);
  if (victimBefore) {
    std::ifstream victim(outside);
    std::string kept;
    victim >> kept;
    EXPECT_EQ(kept, "keep");
  }
  DestroyAndKill({effect});
  host.ClearErrors();
}

const PlantedCase kPlanted[] = {
    {"Folder", Planted::kFolder, "is a folder, not a file"},
#if !defined(_WIN32)
    {"LinkToAFile", Planted::kLinkToAFile,
     "is a link, and a link here is not followed"},
    {"LinkToNothing", Planted::kLinkToNothing,
     "is a link, and a link here is not followed"},
    {"Pipe", Planted::kPipe,
     "is not a regular file (a device, pipe or socket)"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Rows, FxspawnerPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& row) {
                           return std::string(row.param.name);
                         });

struct NameCase {
  const char* item;  // as written in the definition
  bool refused;
};

void PrintTo(const NameCase& name, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(name.item));
}

// Names that would corrupt the world-object file or that Windows reads as
// something other than a plain file name, and their harmless neighbours.
const NameCase kModelNames[] = {
    {"\"a\nb\"", true},    {"\"a\r\"", true},
    {"\"a\tb\"", true},    {"\"\x01x\"", true},
    {"\"x\x7F\"", true},   {"a:b", true},
    {"a*b", true},         {"a?b", true},
    {"a\"b", true},        {"a<b", true},
    {"a>b", true},         {"a|b", true},
    {"CON", true},         {"con", true},
    {"Nul", true},         {"nul.txt", true},
    {"\"NUL .x\"", true},  {"aux", true},
    {"prn", true},         {"COM1", true},
    {"com9", true},        {"LPT1", true},
    {"lpt0", true},        {"COM\xB9", true},
    {"LPT\xC2\xB2", true}, {"CONIN$", true},
    {"conout$.log", true}, {"console", false},
    {"nul_x", false},      {"COM10", false},
    {"a.nul", false},      {"LPT", false},
    {"xcon", false},       {"\"puff smoke\"", false},
};

class FxspawnerModelName : public FxspawnerTest,
                           public ::testing::WithParamInterface<NameCase> {};

TEST_P(FxspawnerModelName, UnsafeNamesGetNoFileAndNoWorldObject) {
  const std::vector<std::string> before = workingDirectory.Entries();
  RecordCreates();
  Start();
  HostObject* effect = AddEffect(std::string("<scnd> 1 <num_> 3 <arry> puff ") +
                                 GetParam().item + " smoke");
  Engine(4);
  const bool refused = GetParam().refused;
  EXPECT_EQ(Slice(effect), refused ? "CCPP" : "CCCPPP");
  ASSERT_EQ(record.creates.size(), refused ? 2u : 3u);
  EXPECT_EQ(record.creates.front().path, "data//puff.txt");
  EXPECT_EQ(record.creates.back().path, "data//smoke.txt");
  EXPECT_EQ(Live().size(), record.creates.size());
  EXPECT_EQ(workingDirectory.Entries(), before);
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HostileNames, FxspawnerModelName,
                         ::testing::ValuesIn(kModelNames));

// Counts whose array would not fit 32-bit size arithmetic: 4 or 8 bytes an
// address, 28 or 32 bytes a table entry.
TEST_F(FxspawnerTest, CountsTooLargeForTheSizeArithmeticAllocateNothing) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> a b");
  for (int32_t count : {0x40000001, 0x7FFFFFFF, 153391690, 134217729}) {
    const size_t firstRequest = host.Memory().Requests().size();
    host.ClearCalls();
    host.ReadObjectTags(effect,
                        "<num_> " + std::to_string(count) + " <arry> x y");
    const auto& requests = host.Memory().Requests();
    for (size_t i = firstRequest; i < requests.size(); ++i) {
      EXPECT_GE(requests[i], static_cast<size_t>(count))
          << "a wrapped request for " << count;
    }
    if (sizeof(void*) == 4 && count >= 0x40000000) {
      EXPECT_EQ(requests.size(), firstRequest) << count;
    }
    for (const auto& call : host.Calls()) {
      EXPECT_NE(call.slot, slots::kReadString) << "no names without an array";
    }
    // The earlier names, array and table are gone; only the record stays.
    EXPECT_EQ(host.Memory().LiveBlocks(), 1u) << count;
  }
  // What fits the arithmetic is still more than the host grants: refused,
  // and said.
  EXPECT_GT(host.ErrorCount(), 0u);
  for (const standin::Report& report : host.Reports()) {
    if (report.severity != standin::Severity::kError) continue;
    EXPECT_EQ(report.kind, standin::ReportKind::kMemoryRefused) << report.text;
  }
  host.ClearErrors();
  Engine(4);
  EXPECT_EQ(Slice(effect), "");
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

TEST_F(FxspawnerTest, NoNameIsEverLeaked) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> a b");
  EXPECT_EQ(host.Memory().LiveBlocks(), 5u);  // record, array, 2 names, table

  // A second count releases the earlier array and names.
  host.ReadObjectTags(effect, "<num_> 3");
  EXPECT_EQ(host.Memory().LiveBlocks(), 3u);
  host.ReadObjectTags(effect, "<arry> c d e");
  EXPECT_EQ(host.Memory().LiveBlocks(), 6u);
  // Names read again replace the stored ones.
  host.ReadObjectTags(effect, "<arry> f g h");
  EXPECT_EQ(host.Memory().LiveBlocks(), 6u);

  Engine(4);
  EXPECT_EQ(Slice(effect), "CCCPPP");
  EXPECT_EQ(LiveModels(), (std::vector<std::string>{"f", "g", "h"}));

  // A count of 0 leaves the names in place, out of the loops' reach; the
  // destruction still releases all three, and their world objects.
  host.ReadObjectTags(effect, "<num_> 0");
  Engine(3);
  EXPECT_EQ(Slice(effect), "");
  EXPECT_EQ(Live().size(), 3u);
  host.ClearCalls();
  host.DestroyObject(effect);
  EXPECT_EQ(WorldCalls(), "DDD");
  EXPECT_EQ(host.Memory().LiveBlocks(), 1u);  // the shared table
  host.Kill(*plugin);
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(Live().empty());
}

// A count far above the names the file holds, or an empty name, costs no
// block per missing name: otherwise one bad count takes the host memory
// every other plug-in needs.
TEST_F(FxspawnerTest, MissingAndEmptyNamesTakeNoBlock) {
  Start();
  HostObject* effect = AddEffect(R"(<scnd> 1 <num_> 100000 <arry> a "" b)");
  auto nameRequests = [&] {
    return std::count(host.Memory().Requests().begin(),
                      host.Memory().Requests().end(), size_t{2});
  };
  EXPECT_EQ(nameRequests(), 2);
  EXPECT_EQ(host.Memory().LiveBlocks(), 5u);  // record, array, a, b, table
  // Names read again replace the stored ones, and the missing ones empty
  // their entries.
  host.ReadObjectTags(effect, "<arry> c");
  EXPECT_EQ(host.Memory().LiveBlocks(), 4u);
  Engine(4);
  EXPECT_EQ(Slice(effect), "CP");
  EXPECT_EQ(LiveModels(), std::vector<std::string>{"c"});
  DestroyAndKill({effect});
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

TEST_F(FxspawnerTest, KillReleasesTheTableAndLeavesItsObjectsToTheHost) {
  Start();
  HostObject* effect = AddEffect("<scnd> 1 <num_> 2 <arry> a b");
  Engine(4);
  Slice(effect);
  host.ClearCalls();
  host.Kill(*plugin);
  EXPECT_EQ(WorldCalls(), "");
  EXPECT_EQ(Live().size(), 2u);
  EXPECT_EQ(host.Memory().LiveBlocks(), 4u);  // record, array, 2 names
  host.ClearCalls();
  host.DestroyObject(effect);
  EXPECT_EQ(WorldCalls(), "");  // no table, so no entries to destroy
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

}  // namespace
}  // namespace testing_support
