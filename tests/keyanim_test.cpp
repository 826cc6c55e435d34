// Keyed part animation, driven through the host as the simulator would: the
// part list file read while DLLInit runs, key presses, time slices, sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "abi/service_table.h"
#include "definition/aircraft_run.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"
#include "support/services.h"
#include "support/wave_bytes.h"

namespace testing_support {
namespace {

// The plug-in's records as the host sees them in its memory.
constexpr size_t kDefinitionBytes = 420;
constexpr size_t kRunStateBytes = 436;
namespace field {
constexpr size_t kAircraftName = 0;
constexpr size_t kPartName = 64;
constexpr size_t kKeyCode = 128;
constexpr size_t kPairText = 132;
constexpr size_t kTripleTextA = 196;
constexpr size_t kTripleTextB = 260;
constexpr size_t kPairFirst = 324;
constexpr size_t kStartDelay = 328;
constexpr size_t kTripleA = 332;
constexpr size_t kTripleB = 344;
constexpr size_t kSoundName = 356;
}  // namespace field

constexpr int kKeyA = 65;
constexpr int kKeyB = 66;
constexpr int kKeyC = 67;
constexpr const char* kAircraft = "KX9 Kestrel";

// Every block HostAlloc handed out, in order: the definitions come first.
std::vector<void*> allocatedBlocks;
HostAllocFn hostAlloc = nullptr;

void* RecordingAlloc(size_t bytes) {
  void* block = hostAlloc(bytes);
  allocatedBlocks.push_back(block);
  return block;
}

// What the frame passed to ReadObjectFromStream.
HostObject streamObject;
ReadObjectFromStreamFn hostReadObject = nullptr;

void RecordingReadObject(HostObject* object, StreamFile* stream) {
  streamObject = *object;
  hostReadObject(object, stream);
}

struct Entry {
  int key;
  std::string part;
  std::string pair = "0,0";
  std::string tripleA = "0,0,0";
  std::string tripleB = "0,0,0";
  std::string sound = "NULL";
  std::string aircraft = kAircraft;
};

std::string EntryText(const Entry& entry) {
  std::ostringstream text;
  text << "  \"" << entry.aircraft << "\" " << entry.key << " \"" << entry.part
       << "\" \"" << entry.pair << "\" \"" << entry.tripleA << "\" \""
       << entry.tripleB << "\" \"" << entry.sound << "\"\n";
  return text.str();
}

std::string ListText(const std::vector<Entry>& entries) {
  std::string text = "<numP> " + std::to_string(entries.size()) + "\n<Part>\n";
  for (const Entry& entry : entries) text += EntryText(entry);
  return text;
}

std::string TextAt(const void* record, size_t offset) {
  const char* text = static_cast<const char*>(record) + offset;
  return std::string(text, strnlen(text, 64));
}

template <typename T>
T ValueAt(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
  return value;
}

bool AllZero(const void* block, size_t bytes) {
  const auto* data = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < bytes; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

class KeyanimTest : public HostTest {
 protected:
  void SetUp() override {
    host.SetStreamFolder(folder.Path().string());

    allocatedBlocks.clear();
    hostAlloc = ReplaceService<slots::kHostAlloc>(host, &RecordingAlloc);
    streamObject = HostObject{};
    hostReadObject = ReplaceService<slots::kReadObjectFromStream>(
        host, &RecordingReadObject);
  }

  void WriteList(const std::string& text) {
    folder.Write("modules/pc/KeyMoves.txt", text);
  }

  void WriteSound(const std::string& name, uint32_t frames) {
    folder.Write(name, PcmWave(1000, frames));
  }

  // Loads the plug-in over a list file and forgets what loading did.
  void LoadList(const std::string& text) {
    WriteList(text);
    plugin = &Load("keyanim");
    host.ClearCalls();
  }
  // Loads the plug-in and keeps only the calls its DLLInit made; returns
  // what DLLInit returned.
  int InitRecordingItsCalls() {
    standin::LoadedPlugin* loaded = host.Open("keyanim");
    if (!loaded) throw std::runtime_error("keyanim missing");
    plugin = loaded;
    host.InitPrivate(*loaded);
    host.ClearCalls();
    return host.Init(*loaded);
  }
  void LoadEntries(const std::vector<Entry>& entries) {
    LoadList(ListText(entries));
  }

  const void* Definition(int index) const {
    return static_cast<const char*>(allocatedBlocks.at(0)) +
           index * kDefinitionBytes;
  }

  void Press(int key) { host.PressKey(key); }

  // One time slice, the host's clock advanced by its length first.
  void Slice(float seconds = 0.05f) {
    now += seconds;
    host.SetSimulatedTime(now);
    host.DllTimeSlice(*plugin, seconds);
  }

  // The keyframe set for the part in one slice, -1 for none.
  int SliceKeyframe(const std::string& part, float seconds = 0.05f) {
    host.Scene().TakeEvents();
    Slice(seconds);
    int keyframe = -1;
    for (const auto& event : host.Scene().Events()) {
      if (event.kind != standin::SceneEvent::Kind::kKeyframe ||
          event.name != part) {
        continue;
      }
      EXPECT_EQ(keyframe, -1) << "two keyframes for " << part << " in a slice";
      keyframe = event.keyframe;
    }
    return keyframe;
  }

  std::vector<int> SliceKeyframes(const std::string& part, int slices,
                                  float seconds = 0.05f) {
    std::vector<int> keyframes;
    for (int i = 0; i < slices; ++i) {
      keyframes.push_back(SliceKeyframe(part, seconds));
    }
    return keyframes;
  }

  ScratchFolder folder;
  standin::LoadedPlugin* plugin = nullptr;
  double now = 0.0;
};

// The sound services' calls; every sound plays at three quarters volume.
Call IsSoundPlaying(int handle) {
  return {slots::kIsSoundPlaying, {arg::Int(handle)}};
}
Call LoadSound(const char* name) {
  return {slots::kLoadSound, {arg::Text(name)}};
}
Call PlaySound(int handle) {
  return {slots::kPlaySound, {arg::Int(handle), arg::Real(0.75f)}};
}
Call StopSound(int handle) { return {slots::kStopSound, {arg::Int(handle)}}; }

// Keyframes 1..30 over slices, from the first slice after the delay.
std::vector<int> Movement(int delay, bool forward, int slicesPerStep = 1) {
  std::vector<int> keyframes;
  const int lastSlice = (delay + 31) * slicesPerStep;
  for (int slice = 1; slice <= lastSlice; ++slice) {
    const int steps = slice / slicesPerStep;
    const bool inWindow = steps > delay && steps <= delay + 30;
    keyframes.push_back(!inWindow ? -1
                        : forward ? steps - delay
                                  : delay + 30 - steps);
  }
  return keyframes;
}

const std::vector<int> kReadOneEntry = {slots::kReadString, slots::kReadInt,
                                        slots::kReadString, slots::kReadString,
                                        slots::kReadString, slots::kReadString,
                                        slots::kReadString};

TEST_F(KeyanimTest, ReadsTheListInFileOrderIntoZeroedArrays) {
  WriteList(
      "// Canopy and flaps.\n"
      "<numP> 2\n"
      "<Part>\n"
      "  \"KX9 Kestrel\" 67 canopy \"3,7\" \"0.05,1,2\" \"-1.5,2e1,0\" "
      "\"sound\\canopy.wav\"\n"
      "  \"KX9 Kestrel trainer\" -12 \"flap left\" 4,5 0.1,0,0 0,0,0 NULL\n");
  EXPECT_EQ(InitRecordingItsCalls(), 1);

  std::vector<int> expected = {slots::kOpenStream, slots::kReadObjectFromStream,
                               slots::kReadInt, slots::kHostAlloc,
                               slots::kHostAlloc};
  for (int part = 0; part < 2; ++part) {
    expected.insert(expected.end(), kReadOneEntry.begin(), kReadOneEntry.end());
  }
  expected.push_back(slots::kCloseStream);
  EXPECT_EQ(CalledSlots(), expected);
  EXPECT_EQ(
      RecordedCalls()[0],
      (Call{slots::kOpenStream, {arg::Text("modules\\pc\\KeyMoves.txt")}}));
  EXPECT_EQ(RecordedCalls()[5], (Call{slots::kReadString, {arg::Int(64)}}));
  EXPECT_EQ(streamObject.instance, nullptr);
  EXPECT_EQ(streamObject.referenceNumber, plugin->assignedReference);
  EXPECT_TRUE(AllZero(&streamObject.object, sizeof streamObject.object));
  EXPECT_EQ(host.Memory().Requests(),
            (std::vector<size_t>{2 * kDefinitionBytes, 2 * kRunStateBytes}));
  EXPECT_TRUE(host.Warnings().empty()) << host.Warnings().front();

  // Whole records: host memory arrives filled with 0xA5, so every byte the
  // entries do not write must have been cleared.
  std::vector<uint8_t> first(kDefinitionBytes, 0);
  auto put = [](std::vector<uint8_t>& record, size_t offset, const void* value,
                size_t bytes) {
    std::memcpy(record.data() + offset, value, bytes);
  };
  auto putText = [&](std::vector<uint8_t>& record, size_t offset,
                     const std::string& text) {
    put(record, offset, text.c_str(), text.size() + 1);
  };
  auto putInt = [&](std::vector<uint8_t>& record, size_t offset, int32_t v) {
    put(record, offset, &v, sizeof v);
  };
  auto putFloats = [&](std::vector<uint8_t>& record, size_t offset,
                       std::array<float, 3> v) {
    put(record, offset, v.data(), sizeof v);
  };
  putText(first, field::kAircraftName, "KX9 Kestrel");
  putText(first, field::kPartName, "canopy");
  putInt(first, field::kKeyCode, 67);
  putText(first, field::kPairText, "3,7");
  putText(first, field::kTripleTextA, "0.05,1,2");
  putText(first, field::kTripleTextB, "-1.5,2e1,0");
  putInt(first, field::kPairFirst, 3);
  putInt(first, field::kStartDelay, 7);
  putFloats(first, field::kTripleA, {0.05f, 1.0f, 2.0f});
  putFloats(first, field::kTripleB, {-1.5f, 20.0f, 0.0f});
  putText(first, field::kSoundName, "sound\\canopy.wav");

  std::vector<uint8_t> second(kDefinitionBytes, 0);
  putText(second, field::kAircraftName, "KX9 Kestrel trainer");
  putText(second, field::kPartName, "flap left");
  putInt(second, field::kKeyCode, -12);
  putText(second, field::kPairText, "4,5");
  putText(second, field::kTripleTextA, "0.1,0,0");
  putText(second, field::kTripleTextB, "0,0,0");
  putInt(second, field::kPairFirst, 4);
  putInt(second, field::kStartDelay, 5);
  putFloats(second, field::kTripleA, {0.1f, 0.0f, 0.0f});
  putText(second, field::kSoundName, "NULL");

  ASSERT_EQ(allocatedBlocks.size(), 2u);
  const auto* definitions = static_cast<const uint8_t*>(allocatedBlocks[0]);
  EXPECT_EQ(std::vector<uint8_t>(definitions, definitions + kDefinitionBytes),
            first);
  EXPECT_EQ(std::vector<uint8_t>(definitions + kDefinitionBytes,
                                 definitions + 2 * kDefinitionBytes),
            second);
  EXPECT_TRUE(AllZero(allocatedBlocks[1], 2 * kRunStateBytes));
}

struct ScanCase {
  const char* text;
  int32_t first, second;  // pair scan
  float a, b, c;          // triple scan
};

// The same text scanned as a pair and as a triple.
const ScanCase kScanCases[] = {
    {"3,7", 3, 7, 3.0f, 7.0f, 0.0f},
    {"3", 3, 0, 3.0f, 0.0f, 0.0f},
    {"3 7", 3, 0, 3.0f, 0.0f, 0.0f},    // the comma is missing
    {"3 ,7", 3, 0, 3.0f, 0.0f, 0.0f},   // the comma must follow at once
    {" 4, 9", 4, 9, 4.0f, 9.0f, 0.0f},  // blanks before a number skip
    {"x,5", 0, 0, 0.0f, 0.0f, 0.0f},    // a leading letter
    {"a0.05,1,2", 0, 0, 0.0f, 0.0f, 0.0f},
    {"-2,+5", -2, 5, -2.0f, 5.0f, 0.0f},
    {"0.05,1,2", 0, 0, 0.05f, 1.0f, 2.0f},  // %d stops at the point
    {"0.5,,2", 0, 0, 0.5f, 0.0f, 0.0f},
    {"1e-1,2.5,-3", 1, 0, 0.1f, 2.5f, -3.0f},  // %d stops at the e
    {"", 0, 0, 0.0f, 0.0f, 0.0f},
    // A number beyond its field's range is a mismatch like a malformed one.
    {"2147483647,-2147483648", 2147483647, INT32_MIN, 2147483647.0f,
     -2147483648.0f, 0.0f},
    {"2147483648,5", 0, 0, 2147483648.0f, 5.0f, 0.0f},
    {"5,-2147483649", 5, 0, 5.0f, -2147483649.0f, 0.0f},
    {"99999999999999999999,1", 0, 0, 1e20f, 1.0f, 0.0f},
    {"1,1e39,2", 1, 1, 1.0f, 0.0f, 0.0f},
    {"-1e39,2", -1, 0, 0.0f, 0.0f, 0.0f},
    {"1e-50,3", 1, 0, 0.0f, 3.0f, 0.0f},  // too small rounds to 0
};

TEST_F(KeyanimTest, NumberTextsScanUpToTheFirstMismatch) {
  std::vector<Entry> entries;
  for (const ScanCase& scan : kScanCases) {
    Entry entry{kKeyA, "part"};
    entry.pair = entry.tripleA = entry.tripleB = scan.text;
    entries.push_back(entry);
  }
  LoadEntries(entries);
  for (size_t i = 0; i < std::size(kScanCases); ++i) {
    const ScanCase& scan = kScanCases[i];
    const void* part = Definition(static_cast<int>(i));
    SCOPED_TRACE(std::string("text \"") + scan.text + "\"");
    EXPECT_EQ(TextAt(part, field::kPairText), scan.text);
    EXPECT_EQ(ValueAt<int32_t>(part, field::kPairFirst), scan.first);
    EXPECT_EQ(ValueAt<int32_t>(part, field::kStartDelay), scan.second);
    for (size_t triple : {field::kTripleA, field::kTripleB}) {
      EXPECT_EQ(ValueAt<float>(part, triple), scan.a);
      EXPECT_EQ(ValueAt<float>(part, triple + 4), scan.b);
      EXPECT_EQ(ValueAt<float>(part, triple + 8), scan.c);
    }
  }
}

TEST_F(KeyanimTest, SecondCountDiscardsEverythingReadBefore) {
  LoadList(ListText({{kKeyA, "canopy", "1,2", "0.5,0,0"}}) + "<numP> 3\n");
  ASSERT_EQ(allocatedBlocks.size(), 4u);
  EXPECT_EQ(host.Memory().Requests(),
            (std::vector<size_t>{kDefinitionBytes, kRunStateBytes,
                                 3 * kDefinitionBytes, 3 * kRunStateBytes}));
  EXPECT_EQ(host.Memory().FreeCount(), 2u);
  EXPECT_EQ(host.Memory().LiveBlocks(), 2u);
  EXPECT_TRUE(AllZero(allocatedBlocks[2], 3 * kDefinitionBytes));
  EXPECT_TRUE(AllZero(allocatedBlocks[3], 3 * kRunStateBytes));
  Press(kKeyA);
  Slice();
  EXPECT_TRUE(RecordedCalls({slots::kSetPartKeyframe}).empty());
}

TEST_F(KeyanimTest, PartBeforeCountReadsNothing) {
  LoadList("<Part>\n" + EntryText({kKeyA, "canopy"}) + "<numP> 1\n");
  EXPECT_EQ(host.Memory().Requests(),
            (std::vector<size_t>{kDefinitionBytes, kRunStateBytes}));
  EXPECT_TRUE(AllZero(allocatedBlocks[0], kDefinitionBytes));
  // The entry's items were left to the host, which skipped them.
  ASSERT_EQ(host.Warnings().size(), 1u);
  EXPECT_NE(host.Warnings()[0].find("7 item(s) after <Part> left unread"),
            std::string::npos)
      << host.Warnings()[0];
}

TEST_F(KeyanimTest, MissingFileLoadsWithoutPartsAndKeysDoNothing) {
  EXPECT_EQ(InitRecordingItsCalls(), 1);
  EXPECT_EQ(CalledSlots(), (std::vector<int>{slots::kOpenStream}));
  EXPECT_TRUE(host.Registrations().empty());

  host.ClearCalls();
  Press(0);
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kIsKeyInputEnabled, slots::kGetUserVehicle,
                              slots::kGetObjectName}));
  host.ClearCalls();
  Slice();
  host.DllReset(*plugin);
  host.Kill(*plugin);
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(host.Memory().AllocationCount(), 0u);
}

struct AllocationCase {
  const char* name;
  const char* count;
  int failAllocation;  // 0: none
  std::vector<size_t> requests;
  // Requests the host refuses, with an error each, as beyond what the
  // plug-ins may hold; the bytes it holds after the list is read.
  uint64_t refused = 0;
  size_t heldBytes = 0;
};

// Counts from which the two arrays no longer fit the host's bound together,
// and from which the first alone does not.
constexpr size_t kPartsPastTheBound =
    standin::HostMemory::kMostHeld / (kDefinitionBytes + kRunStateBytes) + 1;
constexpr size_t kPartsPastTheBoundAlone =
    standin::HostMemory::kMostHeld / kDefinitionBytes + 1;

const AllocationCase kAllocationCases[] = {
    {"DefinitionsRefused",
     "1",
     1,
     {kDefinitionBytes, kRunStateBytes},
     0,
     kRunStateBytes},
    {"RunStatesRefused",
     "1",
     2,
     {kDefinitionBytes, kRunStateBytes},
     0,
     kDefinitionBytes},
    {"Negative", "-1", 0, {}},
    {"Lowest", "-2147483648", 0, {}},
    // 9850843 * 436 passes 2^32: on the target it would wrap to 252 bytes.
    {"FirstCountThatWouldWrap", "9850843", 0, {}},
    {"Highest", "2147483647", 0, {}},
    // The largest count whose sizes fit; the host has no such block.
    {"LargestThatFits", "9850842", 0, {4137353640u, 4294967112u}, 2},
    // A short list announcing far more parts than it holds costs the host
    // nothing: both arrays are refused before anything is taken, and no
    // entry is read.
    {"AnnouncingFarMoreThanItHolds",
     "600000",
     0,
     {600000 * kDefinitionBytes, 600000 * kRunStateBytes},
     2},
    // The first array is had and held until DLLKill; the second is not.
    {"SecondArrayPastTheBound",
     "78399",
     0,
     {kPartsPastTheBound * kDefinitionBytes,
      kPartsPastTheBound* kRunStateBytes},
     1,
     kPartsPastTheBound* kDefinitionBytes},
    {"FirstArrayPastTheBound",
     "159784",
     0,
     {kPartsPastTheBoundAlone * kDefinitionBytes,
      kPartsPastTheBoundAlone* kRunStateBytes},
     2},
};
static_assert(kPartsPastTheBound == 78399 && kPartsPastTheBoundAlone == 159784,
              "the counts written in the rows");

class KeyanimAllocation : public KeyanimTest,
                          public ::testing::WithParamInterface<AllocationCase> {
};

TEST_P(KeyanimAllocation, MemoryThatCannotBeHadLeavesNoParts) {
  const AllocationCase& param = GetParam();
  host.Memory().FailAllocation(param.failAllocation);
  LoadList(std::string("<numP> ") + param.count + "\n<Part>\n" +
           EntryText({kKeyA, "canopy"}));
  EXPECT_EQ(host.Memory().Requests(), param.requests);
  EXPECT_EQ(host.ErrorCount(), param.refused);
  for (const standin::Report& report : host.Reports()) {
    if (report.severity != standin::Severity::kError) continue;
    EXPECT_EQ(report.kind, standin::ReportKind::kMemoryRefused);
    EXPECT_EQ(report.text.rfind("keyanim: HostAlloc of ", 0), 0u)
        << report.text;
  }
  host.ClearErrors();
  EXPECT_EQ(host.Memory().LiveBytes(), param.heldBytes);
  // The entry was not read: the count is 0.
  ASSERT_EQ(host.Warnings().size(), 1u);
  EXPECT_NE(host.Warnings()[0].find("7 item(s) after <Part> left unread"),
            std::string::npos)
      << host.Warnings()[0];

  Press(kKeyA);
  Slice();
  EXPECT_TRUE(RecordedCalls({slots::kSetPartKeyframe}).empty());
  // A block that was obtained is held until DLLKill.
  host.Kill(*plugin);
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, KeyanimAllocation,
                         ::testing::ValuesIn(kAllocationCases), ByName());

class KeyanimDelay : public KeyanimTest,
                     public ::testing::WithParamInterface<int> {};

// Step time 0: every slice takes a step.
TEST_P(KeyanimDelay, PressesAlternateForwardAndBackward) {
  const int delay = GetParam();
  LoadEntries({{kKeyA, "canopy", "9," + std::to_string(delay)}});
  const int slices = delay + 31;
  for (bool forward : {true, false, true}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    Press(kKeyA);
    host.ClearCalls();
    EXPECT_EQ(SliceKeyframes("canopy", slices), Movement(delay, forward));
    // The last slice ends the movement and stops the sound.
    EXPECT_EQ(RecordedCalls().back(), StopSound(0));
    host.ClearCalls();
    Slice();
    EXPECT_TRUE(host.Calls().empty()) << "an idle slice calls no service";
  }
  EXPECT_EQ(host.Scene().Keyframe("canopy"), 30);
}

INSTANTIATE_TEST_SUITE_P(StartDelays, KeyanimDelay, ::testing::Values(0, 5));

struct TimingCase {
  const char* name;
  const char* tripleA;
  float sliceSeconds;
  int slicesPerStep;
};

const TimingCase kTimingCases[] = {
    // Two slices gather exactly 0.1, which is not more than 0.1.
    {"TenthAgainstTwentieths", "0.1,0,0", 0.05f, 3},
    {"EqualToTheSlice", "0.05,0,0", 0.05f, 2},
    // Several steps' worth of time still takes one step.
    {"ShorterThanTheSlice", "0.01,0,0", 0.05f, 1},
    {"NoNumberMeansZero", "fast,0,0", 0.05f, 1},
    // A step time that can never be exceeded would keep the part moving for
    // good: not a number, or infinite, counts as no number.
    {"NotANumberMeansZero", "nan,0,0", 0.05f, 1},
    {"InfinityMeansZero", "inf,0,0", 0.05f, 1},
    {"NegativeInfinity", "-inf,0,0", 0.05f, 1},
    {"Negative", "-1,0,0", 0.05f, 1},
};

class KeyanimTiming : public KeyanimTest,
                      public ::testing::WithParamInterface<TimingCase> {};

TEST_P(KeyanimTiming, AStepNeedsStrictlyMoreThanTheStepTime) {
  const TimingCase& param = GetParam();
  LoadEntries({{kKeyA, "flap", "0,0", param.tripleA}});
  Press(kKeyA);
  const std::vector<int> expected = Movement(0, true, param.slicesPerStep);
  EXPECT_EQ(SliceKeyframes("flap", static_cast<int>(expected.size()),
                           param.sliceSeconds),
            expected);
  host.ClearCalls();
  Slice(param.sliceSeconds);
  EXPECT_TRUE(host.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(StepTimes, KeyanimTiming,
                         ::testing::ValuesIn(kTimingCases), ByName());

TEST_F(KeyanimTest, PressWhileMovingStartsOnlyTheIdleParts) {
  LoadEntries(
      {{kKeyA, "canopy", "0,0", "0.05,0,0"}, {kKeyA, "latch", "0,0", "0,0,0"}});
  Press(kKeyA);
  std::vector<int> canopy, latch;
  for (int slice = 0; slice < 31; ++slice) {
    canopy.push_back(SliceKeyframe("canopy"));
    latch.push_back(host.Scene().Keyframe("latch").value_or(-1));
  }
  EXPECT_EQ(latch.back(), 30);
  // The latch is at rest, the canopy half way: only the latch starts, back.
  host.ClearCalls();
  Press(kKeyA);
  EXPECT_EQ(RecordedCalls({slots::kIsSoundPlaying}),
            std::vector<Call>{IsSoundPlaying(0)});
  for (int slice = 31; slice < 62; ++slice) {
    host.Scene().TakeEvents();
    Slice();
    for (const auto& event : host.Scene().Events()) {
      (event.name == "canopy" ? canopy : latch).push_back(event.keyframe);
    }
    if (canopy.size() < static_cast<size_t>(slice + 1)) canopy.push_back(-1);
  }
  EXPECT_EQ(canopy, Movement(0, true, 2));
  const std::vector<int> backward = Movement(0, false);
  EXPECT_EQ(std::vector<int>(latch.begin() + 31, latch.end()),
            std::vector<int>(backward.begin(), backward.end() - 1));
  host.ClearCalls();
  Slice();
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(KeyanimTest, AircraftNamesMatchByteForByte) {
  LoadEntries(
      {{kKeyA, "canopy"},
       {kKeyB, "hood", "0,0", "0,0,0", "0,0,0", "NULL", "Kestrel \xC3\xA9"}});
  const std::pair<const char*, int> cases[] = {
      {"KX9 Kestrel", kKeyA},
      {"kx9 kestrel", 0},
      {"KX9 KESTREL", 0},
      {"KX9 Kestrel ", 0},
      {"KX9 Kestre", 0},
      {"KX9 Kestrel II", 0},
      {"", 0},
      {"Kestrel \xC3\xA9", kKeyB},
      {"Kestrel \xC3\x89", 0},
  };
  for (const auto& [name, moves] : cases) {
    SCOPED_TRACE(name);
    host.SetUserAircraftName(name);
    for (int key : {kKeyA, kKeyB}) {
      Press(key);
      host.ClearCalls();
      Slice();
      EXPECT_EQ(RecordedCalls({slots::kSetPartKeyframe}).size(),
                key == moves ? 1u : 0u)
          << "key " << key;
      host.DllReset(*plugin);
    }
  }
}

TEST_F(KeyanimTest, DisabledKeyInputDropsTheEvent) {
  LoadEntries({{kKeyA, "canopy", "0,0", "0,0,0", "0,0,0", "a.wav"}});
  host.Scene().SetKeyInputEnabled(false);
  Press(kKeyA);
  EXPECT_EQ(CalledSlots(), (std::vector<int>{slots::kIsKeyInputEnabled}));
  host.ClearCalls();
  Slice();
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(KeyanimTest, FirstSoundOfAPressPlaysAndLaterPartsWaitForIt) {
  WriteSound("long.wav", 2000);  // 2 s at 1000 frames a second
  WriteSound("other.wav", 500);
  WriteSound("silent.wav", 0);
  LoadEntries({{kKeyA, "quiet"},
               {kKeyA, "canopy", "0,0", "0,0,0", "0,0,0", "long.wav"},
               {kKeyA, "latch", "0,0", "0,0,0", "0,0,0", "other.wav"},
               {kKeyB, "blip", "0,0", "0,0,0", "0,0,0", "silent.wav"},
               {kKeyB, "hood", "0,0", "0,0,0", "0,0,0", "other.wav"}});
  const std::vector<int> soundSlots = {slots::kIsSoundPlaying,
                                       slots::kLoadSound, slots::kPlaySound};
  Press(kKeyA);
  // Nothing was loaded yet: handle 0 is asked about.
  EXPECT_EQ(RecordedCalls(soundSlots),
            (std::vector<Call>{IsSoundPlaying(0), IsSoundPlaying(0),
                               LoadSound("long.wav"), PlaySound(1),
                               IsSoundPlaying(1)}));
  EXPECT_TRUE(host.Scene().IsPlaying(1, now));

  // While that sound plays, later starts stay silent.
  host.ClearCalls();
  Press(kKeyB);
  EXPECT_EQ(RecordedCalls(soundSlots),
            (std::vector<Call>{IsSoundPlaying(1), IsSoundPlaying(1)}));

  // A sound of no length has ended as soon as it starts, so the next part
  // of the same press gets its own.
  host.DllReset(*plugin);
  host.Scene().Stop("test", 1, now);
  host.ClearCalls();
  Press(kKeyB);
  EXPECT_EQ(RecordedCalls(soundSlots),
            (std::vector<Call>{IsSoundPlaying(1), LoadSound("silent.wav"),
                               PlaySound(2), IsSoundPlaying(2),
                               LoadSound("other.wav"), PlaySound(3)}));
}

TEST_F(KeyanimTest, OneHandleServesEveryPart) {
  WriteSound("short.wav", 500);  // 0.5 s
  WriteSound("long.wav", 5000);  // 5 s
  LoadEntries({{kKeyA, "canopy", "0,0", "0,0,0", "0,0,0", "short.wav"},
               {kKeyB, "flap", "0,0", "0,0,0", "0,0,0", "long.wav"},
               {kKeyC, "hood", "0,0", "0,0,0", "0,0,0", "NULL"}});
  Press(kKeyA);  // handle 1 until 0.5 s
  for (int i = 0; i < 20; ++i) Slice();
  EXPECT_FALSE(host.Scene().IsPlaying(1, now));
  Press(kKeyB);  // handle 2 until 6 s
  EXPECT_TRUE(host.Scene().IsPlaying(2, now));

  // The canopy's movement ends and stops the last sound loaded: the flap's.
  host.ClearCalls();
  for (int i = 20; i < 31; ++i) Slice();
  EXPECT_EQ(RecordedCalls({slots::kStopSound}),
            std::vector<Call>{StopSound(2)});
  EXPECT_FALSE(host.Scene().IsPlaying(2, now));

  // A part without a sound leaves the handle as it was.
  host.ClearCalls();
  Press(kKeyC);
  EXPECT_EQ(RecordedCalls(
                {slots::kIsSoundPlaying, slots::kLoadSound, slots::kPlaySound}),
            std::vector<Call>{IsSoundPlaying(2)});
  host.ClearCalls();
  for (int i = 0; i < 31; ++i) Slice();
  EXPECT_EQ(RecordedCalls({slots::kStopSound}),
            (std::vector<Call>{StopSound(2), StopSound(2)}));
}

TEST_F(KeyanimTest, ResetStopsMovementsWhereTheyStand) {
  LoadEntries({{kKeyA, "canopy"}, {kKeyB, "flap"}});
  Press(kKeyB);
  for (int i = 0; i < 31; ++i) Slice();  // the flap ran forward
  Press(kKeyA);
  for (int i = 0; i < 10; ++i) Slice();
  EXPECT_EQ(host.Scene().Keyframe("canopy"), 10);

  host.ClearCalls();
  host.DllReset(*plugin);
  Slice();
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(host.Scene().Keyframe("canopy"), 10);

  // Both run forward from step 1 on the next press.
  Press(kKeyA);
  Press(kKeyB);
  host.Scene().TakeEvents();
  Slice();
  std::vector<std::pair<std::string, int>> set;
  for (const auto& event : host.Scene().Events()) {
    set.emplace_back(event.name, event.keyframe);
  }
  EXPECT_EQ(set, (std::vector<std::pair<std::string, int>>{{"canopy", 1},
                                                           {"flap", 1}}));
}

TEST_F(KeyanimTest, KillReleasesBothArraysAndNothingElse) {
  WriteSound("a.wav", 5000);
  LoadEntries({{kKeyA, "canopy", "0,0", "0,0,0", "0,0,0", "a.wav"}});
  Press(kKeyA);
  Slice();
  host.ClearCalls();
  host.Kill(*plugin);
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kHostFree, slots::kHostFree}));
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(host.Scene().IsPlaying(1, now));
}

// DLLInit again without unloading, over no list and then a new one: nothing
// of the earlier list is left to act on.
TEST_F(KeyanimTest, KillForgetsThePartsSoALaterInitStartsClean) {
  LoadEntries({{kKeyA, "canopy"}, {kKeyA, "flap"}});
  Press(kKeyA);
  Slice();
  host.Kill(*plugin);

  std::filesystem::remove(folder.Path() / "modules" / "pc" / "KeyMoves.txt");
  EXPECT_EQ(host.Init(*plugin), 1);
  host.ClearCalls();
  host.DllKeyEvent(*plugin, kKeyA);  // the host sends keys to live plug-ins
  Slice();
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kIsKeyInputEnabled, slots::kGetUserVehicle,
                              slots::kGetObjectName}));
  host.Kill(*plugin);

  WriteList(ListText({{kKeyB, "gear"}}));
  EXPECT_EQ(host.Init(*plugin), 1);
  host.Scene().TakeEvents();
  host.DllKeyEvent(*plugin, kKeyA);
  EXPECT_EQ(SliceKeyframe("canopy"), -1);
  host.DllKeyEvent(*plugin, kKeyB);
  EXPECT_EQ(SliceKeyframes("gear", 31), Movement(0, true));
  host.Kill(*plugin);
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

}  // namespace
}  // namespace testing_support
