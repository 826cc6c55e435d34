// Keyed part animation: reads the part list file while DLLInit runs, and on
// a key press moves every idle part bound to that key and to the user's
// aircraft through 30 keyframe steps, alternating direction from press to
// press, with a sound. Everything is plug-in wide; there are no objects.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "kestrel_identity.h"

namespace {

constexpr Tag kPartCountTag = MakeTag("numP");
constexpr Tag kPartsTag = MakeTag("Part");

constexpr char kListFile[] = "modules\\pc\\KeyMoves.txt";
constexpr char kListMode[] = "rt";

constexpr int kTextBytes = 64;
constexpr int kStepsPerMovement = 30;
constexpr float kSoundVolume = 0.75f;
constexpr char kNoSound[] = "NULL";

static_assert(sizeof(int) == 4, "ReadInt fills 32-bit fields");

// One part, as its entry in the list file gave it.
struct PartDefinition {
  char aircraftName[kTextBytes];  // +0   the aircraft the part belongs to
  char partName[kTextBytes];      // +64  the model part to set
  int32_t keyCode;                // +128 the key that moves it
  char pairText[kTextBytes];      // +132 "pairFirst,startDelay" as read
  char tripleTextA[kTextBytes];   // +196 "stepSeconds,a,b" as read
  char tripleTextB[kTextBytes];   // +260 three more reals as read
  int32_t pairFirst;              // +324 kept, not used
  int32_t startDelay;             // +328 steps before the first keyframe
  float tripleA[3];               // +332 [0] is the seconds per step
  float tripleB[3];               // +344 kept, not used
  char soundName[kTextBytes];     // +356 the sound to play, or "NULL"
};
static_assert(sizeof(PartDefinition) == 420);
static_assert(offsetof(PartDefinition, keyCode) == 128);
static_assert(offsetof(PartDefinition, pairFirst) == 324);
static_assert(offsetof(PartDefinition, tripleA) == 332);
static_assert(offsetof(PartDefinition, soundName) == 356);

// One part while it animates. The definition is copied in at every trigger,
// without the three raw texts, which stay empty.
struct PartRunState {
  PartDefinition part;  // +0
  int32_t direction;    // +420 1 forward, 0 backward
  int32_t active;       // +424 1 while moving
  float elapsed;        // +428 seconds gathered toward the next step
  int32_t stepCount;    // +432 steps since the trigger
};
static_assert(sizeof(PartRunState) == 436);
static_assert(offsetof(PartRunState, direction) == 420);
static_assert(offsetof(PartRunState, stepCount) == 432);

// The target's size arithmetic is 32 bits wide. A count whose arrays do not
// fit in it would wrap to a small request that the entries then overrun, so
// such a count is treated as memory that cannot be had, in every build.
constexpr uint32_t kLargestArrayBytes = UINT32_MAX;
constexpr int32_t kMostParts =
    static_cast<int32_t>(kLargestArrayBytes / sizeof(PartRunState));
static_assert(sizeof(PartDefinition) <= sizeof(PartRunState));

// The part list, fixed once DLLInit has read the file.
int32_t partCount;
PartDefinition* definitions;
PartRunState* runStates;

// The movements.
int32_t runningCount;
SoundHandle soundHandle;  // the last sound loaded, whichever part loaded it
ObjectRef userVehicle;
char userVehicleName[kTextBytes];

void ReleaseParts() {
  if (definitions) {
    host::HostFree(definitions);
    definitions = nullptr;
  }
  if (runStates) {
    host::HostFree(runStates);
    runStates = nullptr;
  }
}

// Discards any earlier list and makes room for partCount parts, all zero.
void AllocateParts() {
  ReleaseParts();
  if (partCount < 0 || partCount > kMostParts) {
    partCount = 0;
    return;
  }
  const size_t count = static_cast<size_t>(partCount);
  definitions = static_cast<PartDefinition*>(
      host::HostAlloc(count * sizeof(PartDefinition)));
  runStates =
      static_cast<PartRunState*>(host::HostAlloc(count * sizeof(PartRunState)));
  if (!definitions || !runStates) {
    partCount = 0;
    return;
  }
  std::memset(definitions, 0, count * sizeof(PartDefinition));
  std::memset(runStates, 0, count * sizeof(PartRunState));
}

// One number as the standard scan takes it: blanks skipped, then the
// longest text strtoll (base 10) or strtof accepts. False, with the field
// and text untouched, when there is no number or it does not fit the field:
// the standard scan leaves that case undefined, and here it is a mismatch.
bool ScanNumber(const char*& text, int32_t& field) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT32_MIN ||
      value > INT32_MAX) {
    return false;
  }
  field = static_cast<int32_t>(value);
  text = end;
  return true;
}

bool ScanNumber(const char*& text, float& field) {
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(text, &end);
  if (end == text || (errno == ERANGE && std::isinf(value))) return false;
  field = value;
  text = end;
  return true;
}

// Numbers separated by commas into the fields in order, as the formats
// "%d,%d" and "%f,%f,%f" scan them: the comma must follow a number
// directly, and the first mismatch ends the scan, so the fields after it
// keep their values.
template <typename Field>
void ScanNumbers(const char* text, std::initializer_list<Field*> fields) {
  bool first = true;
  for (Field* field : fields) {
    if (!first && *text++ != ',') return;
    if (!ScanNumber(text, *field)) return;
    first = false;
  }
}

// Seven items per part.
void ReadParts(void* stream) {
  for (int32_t i = 0; i < partCount; ++i) {
    PartDefinition& part = definitions[i];
    host::ReadString(part.aircraftName, kTextBytes, stream);
    host::ReadInt(&part.keyCode, stream);
    host::ReadString(part.partName, kTextBytes, stream);
    host::ReadString(part.pairText, kTextBytes, stream);
    ScanNumbers(part.pairText, {&part.pairFirst, &part.startDelay});
    host::ReadString(part.tripleTextA, kTextBytes, stream);
    ScanNumbers(part.tripleTextA,
                {&part.tripleA[0], &part.tripleA[1], &part.tripleA[2]});
    host::ReadString(part.tripleTextB, kTextBytes, stream);
    ScanNumbers(part.tripleTextB,
                {&part.tripleB[0], &part.tripleB[1], &part.tripleB[2]});
    host::ReadString(part.soundName, kTextBytes, stream);
  }
}

// Library level: the host calls it for each tag of the list file.
int ReadTag(HostObject* /*object*/, void* stream, Tag tag) {
  if (tag == kPartCountTag) {
    host::ReadInt(&partCount, stream);
    AllocateParts();
    return 1;
  }
  if (tag == kPartsTag) {
    ReadParts(stream);
    return 1;
  }
  return 0;
}

void ReadPartList() {
  StreamFile list{};
  std::memcpy(list.fileName, kListFile, sizeof kListFile);
  std::memcpy(list.mode, kListMode, sizeof kListMode);
  if (host::OpenStream(&list)) {
    host::ReadObjectFromStream(nullptr, &list);
    host::CloseStream(&list);
  }
}

// Everything but the raw texts, which the run state never uses.
void CopyDefinition(const PartDefinition& from, PartDefinition& to) {
  std::memcpy(to.aircraftName, from.aircraftName, sizeof to.aircraftName);
  std::memcpy(to.partName, from.partName, sizeof to.partName);
  to.keyCode = from.keyCode;
  to.pairFirst = from.pairFirst;
  to.startDelay = from.startDelay;
  std::memcpy(to.tripleA, from.tripleA, sizeof to.tripleA);
  std::memcpy(to.tripleB, from.tripleB, sizeof to.tripleB);
  std::memcpy(to.soundName, from.soundName, sizeof to.soundName);
}

void DllKeyEvent(int keyCode) {
  if (!host::IsKeyInputEnabled()) return;
  host::GetUserVehicle(&userVehicle);
  host::GetObjectName(&userVehicle, userVehicleName, kTextBytes);

  for (int32_t i = 0; i < partCount; ++i) {
    const PartDefinition& part = definitions[i];
    PartRunState& run = runStates[i];
    // Names compare exactly, letter case included.
    if (keyCode != part.keyCode ||
        std::strcmp(userVehicleName, part.aircraftName) != 0 ||
        run.active != 0) {
      continue;
    }
    CopyDefinition(part, run.part);
    run.direction = run.direction == 0 ? 1 : 0;
    run.stepCount = 0;
    run.elapsed = 0.0f;
    run.active = 1;
    ++runningCount;

    // One handle for the whole plug-in: while the last sound loaded still
    // plays, a new start stays silent.
    if (host::IsSoundPlaying(soundHandle)) continue;
    if (std::strcmp(part.soundName, kNoSound) == 0) continue;
    soundHandle = host::LoadSound(part.soundName);
    host::PlaySound(soundHandle, kSoundVolume);
  }
}

// A step time that is not a number, or is infinite, is never exceeded: the
// part would move for good and ignore every later press. It counts as 0
// instead, the step time of an entry whose text held no number, so the
// movement still runs its course, one step a slice.
float StepSeconds(const PartDefinition& part) {
  return std::isfinite(part.tripleA[0]) ? part.tripleA[0] : 0.0f;
}

// At most one step per slice, and only once strictly more than the step time
// has gathered; the time beyond it is dropped. The keyframe is set again in
// every slice while the step count is inside the movement's window.
void DllTimeSlice(float seconds) {
  if (runningCount == 0) return;
  for (int32_t i = 0; i < partCount; ++i) {
    PartRunState& run = runStates[i];
    if (run.active != 1) continue;
    run.elapsed = run.elapsed + seconds;
    if (run.elapsed > StepSeconds(run.part)) {
      ++run.stepCount;
      run.elapsed = 0.0f;
    }
    // 64-bit, so that a start delay near the 32-bit limit cannot overflow.
    const int64_t steps = run.stepCount;
    const int64_t firstStep = run.part.startDelay;
    const int64_t lastStep = firstStep + kStepsPerMovement;
    if (firstStep < steps && steps <= lastStep) {
      const int64_t keyframe =
          run.direction == 1 ? steps - firstStep : lastStep - steps;
      host::SetPartKeyframe(&userVehicle, run.part.partName,
                            static_cast<int>(keyframe));
    }
    if (steps > lastStep) {
      run.active = 0;
      --runningCount;
      host::StopSound(soundHandle);
    }
  }
}

// Stops every movement where it stands; the next press runs forward.
void DllReset() {
  if (!runStates) return;
  for (int32_t i = 0; i < partCount; ++i) {
    runStates[i].direction = 0;
    runStates[i].active = 0;
  }
  runningCount = 0;
}

void DllRelease() {}

// DLLKill: the arrays go, and with them every part and movement, so that a
// later DLLInit starts from an empty list.
void ForgetParts() {
  ReleaseParts();
  partCount = 0;
  runningCount = 0;
}

}  // namespace

const PluginDescription kPlugin = {
    KestrelIdentity("Keyed part animation"),
    kShortServiceTable,
    /*family=*/0,
    /*type=*/0,
    /*instanceBytes=*/0,
    /*clearInstance=*/false,
    {{kDllReset, AsWord(DllReset)},
     {kDllRelease, AsWord(DllRelease)},
     {kDllTimeSlice, AsWord(DllTimeSlice)},
     {kReadTag, AsWord(ReadTag)},
     {kDllKeyEvent, AsWord(DllKeyEvent)}},
    ReadPartList,
    ForgetParts,
};
