// Exhaust effect: while engine 1 is in state 4, short-lived world objects
// appear beside the user's aircraft, drift a little every frame and go away
// when the effect's duration has passed; state 3 removes them at once.
//
// Each world object is built by the host from a small definition file that
// is written for it under data/ and deleted again right after.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frame/host_services.h"
#include "frame/plugin.h"
#include "kestrel_identity.h"

namespace {

constexpr Tag kType = MakeTag("sefx");
constexpr Tag kPlacement = MakeTag("pxCG");
constexpr Tag kDuration = MakeTag("scnd");
constexpr Tag kNameCount = MakeTag("num_");
constexpr Tag kModelNames = MakeTag("arry");

constexpr int kEngine = 1;
constexpr int kEngineSpawns = 4;
constexpr int kEngineRunsOn = 2;
constexpr int kEngineRemoves = 3;

constexpr float kNoCycle = 10000.0f;
constexpr double kDriftLimit = 0.5;

// The instance record of one "sefx" object.
struct EffectDefinition {
  char definitionText[32];  // the raw "pxCG" text
  float duration;           // seconds of one cycle
  int32_t nameCount;        // world objects per cycle, as last read
  char** modelNames;        // one HostAlloc block per name, or null
  int32_t modelSlots;       // entries allocated in modelNames
};

struct SpawnEntry {
  HostObject* worldObject;  // null when the entry has none
  Vector3 position;         // kept from cycle to cycle
};

// Shared by every "sefx" object: one placement and one cycle per library.
float placementHeight = 0.0f;
float placementDistance = 0.0f;

ObjectRef userVehicle;
Vector3 userPosition;
Vector3 userOrientation;
int32_t engineState = 0;
SpawnEntry* spawnTable = nullptr;
int32_t spawnTableLength = 0;
int spawned = 0;
float cycleElapsed = kNoCycle;
double drift = 0.0;
Vector3 effectOrientation;
Vector3 attitudeInput;  // never written here
Vector3 attitudePair[2];

// Room for count elements of size bytes each, or null when that size does
// not fit the platform's size arithmetic (a wrapped size would be small).
void* AllocateArray(int32_t count, size_t size) {
  if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / size) {
    return nullptr;
  }
  return host::HostAlloc(static_cast<size_t>(count) * size);
}

// ---- World objects -------------------------------------------------------

// Windows opens these names as devices, in any letter case and whatever
// extension follows them: CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or
// LPT with a digit or a superscript 1 to 3 (one byte in the ANSI code page,
// two in UTF-8). Spaces before the extension do not count.
bool IsDeviceName(const char* name) {
  std::string_view stem(name, std::strcspn(name, "."));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  char upper[8] = {};
  if (stem.size() >= sizeof upper) return false;
  for (size_t i = 0; i < stem.size(); ++i) {
    const char c = stem[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view word(upper, stem.size());
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (word == device) return true;
  }
  if (word.substr(0, 3) != "COM" && word.substr(0, 3) != "LPT") return false;
  const std::string_view number = word.substr(3);
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  for (const char* superscript :
       {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (number == superscript) return true;
  }
  return false;
}

// The model name decides a file path and is line 13 of that file, so only a
// plain file name is used: no folder separator, no "..", not empty, no
// control character (a line break would corrupt the file), none of the
// characters Windows reserves in a file name, and no device name. Anything
// else could reach outside data/ or reach a device.
bool IsPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return std::strpbrk(name, "/\\:*?\"<>|") == nullptr && !IsDeviceName(name);
}

void WriteDefinitionFile(const char* path, const char* model) {
  std::FILE* file = std::fopen(path, "w");
  if (!file) return;
  static const char* const kBefore[] = {
      "<bgno>", "<wobj>", "mobj",   "<bgno>", "<flag>", "-2147483339",
      "<detl>", "1",      "<kmmd>", "<bgno>", "<modl>", "norm",
  };
  for (const char* line : kBefore) {
    std::fputs(line, file);
    std::fputc('\n', file);
  }
  std::fputs(model, file);
  std::fputc('\n', file);
  for (int i = 0; i < 3; ++i) std::fputs("<endo>\n", file);
  std::fclose(file);
}

// The host builds the world object from a definition file that exists only
// for this call.
HostObject* CreateWorldObjectFor(const char* model) {
  if (!IsPlainFileName(model)) return nullptr;
  char path[128];
  std::snprintf(path, sizeof path, "data//%s.txt", model);
  WriteDefinitionFile(path, model);
  HostObject* created = host::CreateWorldObject(path);
  std::remove(path);
  return created;
}

void DestroyWorldObjectOf(SpawnEntry& entry) {
  if (!entry.worldObject) return;
  entry.worldObject->instance = nullptr;
  host::DestroyWorldObject(entry.worldObject);
  entry.worldObject = nullptr;
}

SpawnEntry* EntryAt(int32_t index) {
  return spawnTable && index < spawnTableLength ? &spawnTable[index] : nullptr;
}

// The loops run over the definition's indexes, and an index at or past the
// table's length has no entry: they stop there, however large the count.
int32_t EntriesInReach(const EffectDefinition& definition) {
  return definition.nameCount < spawnTableLength ? definition.nameCount
                                                 : spawnTableLength;
}

const char* NameAt(const EffectDefinition& definition, int32_t index) {
  return definition.modelNames && index < definition.modelSlots
             ? definition.modelNames[index]
             : nullptr;
}

// ---- The cycle -----------------------------------------------------------

void RebuildSpawnTable(int32_t entries, float duration) {
  if (spawnTable && cycleElapsed < duration) {
    for (int32_t i = 0; i < spawnTableLength; ++i) {
      DestroyWorldObjectOf(spawnTable[i]);
    }
  }
  if (spawnTable) host::HostFree(spawnTable);
  spawnTable =
      static_cast<SpawnEntry*>(AllocateArray(entries, sizeof(SpawnEntry)));
  spawnTableLength = spawnTable ? entries : 0;
  for (int32_t i = 0; i < spawnTableLength; ++i) spawnTable[i] = SpawnEntry{};
}

void SpawnStep(const EffectDefinition& definition) {
  if (spawned != 0) return;
  const int32_t reach = EntriesInReach(definition);
  for (int32_t i = 0; i < reach; ++i) {
    SpawnEntry* entry = EntryAt(i);
    const char* name = NameAt(definition, i);
    if (entry && name) entry->worldObject = CreateWorldObjectFor(name);
  }
  spawned = 1;
  cycleElapsed = 0.0f;
}

void Place(const EffectDefinition& definition, float seconds) {
  cycleElapsed += seconds;
  host::ComputeOrientation(&attitudeInput, &effectOrientation, attitudePair);
  const double* u = userPosition.v;
  // The aircraft's attitude is one for the whole slice: its angle functions
  // are taken once, not per object.
  const double cosHeading = std::cos(userOrientation.v[1]);
  const double sinHeading = std::sin(userOrientation.v[1]);
  const double sinPitch = std::sin(userOrientation.v[0]);
  const int32_t reach = EntriesInReach(definition);
  for (int32_t i = 0; i < reach; ++i) {
    SpawnEntry* entry = EntryAt(i);
    if (!entry || !entry->worldObject) continue;
    double* p = entry->position.v;
    const double d = static_cast<double>(placementDistance) - drift;
    p[0] = u[0] + cosHeading * d;
    p[1] = u[1] + sinHeading * d;
    // p[2] still holds the previous placement's height here.
    const Vector3 related =
        host::RelatePositions(&userPosition, &entry->position);
    attitudePair[1] = related;
    p[2] =
        sinPitch * related.v[2] + u[2] + static_cast<double>(placementHeight);
    host::SetObjectPosition(&entry->worldObject->object, &entry->position);
    host::SetObjectOrientation(&entry->worldObject->object, &effectOrientation);
    drift = drift + (std::rand() % 5) / 100.0;
    if (drift > kDriftLimit) drift = 0.0;
  }
}

void Remove(const EffectDefinition& definition) {
  const int32_t reach = EntriesInReach(definition);
  for (int32_t i = 0; i < reach; ++i) {
    if (SpawnEntry* entry = EntryAt(i)) DestroyWorldObjectOf(*entry);
  }
  spawned = 0;
}

void RunningStep(const EffectDefinition& definition, float seconds) {
  if (cycleElapsed < definition.duration && spawned == 1) {
    Place(definition, seconds);
  } else if (spawned == 1) {
    Remove(definition);
  }
}

// ---- The definition ------------------------------------------------------

// Releases every stored name and the array, whatever nameCount says now.
void ReleaseModelNames(EffectDefinition& definition) {
  if (!definition.modelNames) return;
  for (int32_t i = 0; i < definition.modelSlots; ++i) {
    if (definition.modelNames[i]) host::HostFree(definition.modelNames[i]);
  }
  host::HostFree(definition.modelNames);
  definition.modelNames = nullptr;
  definition.modelSlots = 0;
}

void ReadPlacement(EffectDefinition& definition, void* stream) {
  host::ReadString(definition.definitionText, 31, stream);
  // The first number has no use; a missing or malformed number ends the
  // scan and the ones after it keep their values.
  float unused = 0.0f;
  std::sscanf(definition.definitionText, "%f,%f,%f", &unused, &placementHeight,
              &placementDistance);
}

void ReadNameCount(EffectDefinition& definition, void* stream) {
  host::ReadInt(&definition.nameCount, stream);
  if (definition.nameCount <= 0) return;
  ReleaseModelNames(definition);
  definition.modelNames =
      static_cast<char**>(AllocateArray(definition.nameCount, sizeof(char*)));
  if (definition.modelNames) {
    definition.modelSlots = definition.nameCount;
    for (int32_t i = 0; i < definition.modelSlots; ++i) {
      definition.modelNames[i] = nullptr;
    }
  }
  RebuildSpawnTable(definition.nameCount, definition.duration);
}

// Reads one name per allocated entry, up to the announced count. An empty
// name, which is also what reading past the file's names gives, names no
// model: its entry stays empty, so a count far above the names the file
// holds costs the array and no block per missing name.
void ReadModelNames(EffectDefinition& definition, void* stream) {
  char name[64] = {};
  for (int32_t i = 0; i < definition.nameCount && i < definition.modelSlots;
       ++i) {
    name[0] = '\0';
    host::ReadString(name, 63, stream);
    char*& stored = definition.modelNames[i];
    if (stored) host::HostFree(stored);
    stored = nullptr;
    if (name[0] == '\0') continue;
    const size_t bytes = std::strlen(name) + 1;
    stored = static_cast<char*>(host::HostAlloc(bytes));
    if (stored) std::memcpy(stored, name, bytes);
  }
}

// ---- Callbacks -----------------------------------------------------------

int ReadTag(HostObject* object, void* stream, Tag tag) {
  if (tag != kPlacement && tag != kDuration && tag != kNameCount &&
      tag != kModelNames) {
    return 0;
  }
  auto* definition = InstanceOf<EffectDefinition>(object);
  if (!definition) return 1;
  switch (tag) {
    case kPlacement:
      ReadPlacement(*definition, stream);
      break;
    case kDuration:
      host::ReadFloat(&definition->duration, stream);
      break;
    case kNameCount:
      ReadNameCount(*definition, stream);
      break;
    case kModelNames:
      ReadModelNames(*definition, stream);
      break;
  }
  return 1;
}

void ObjectTimeSlice(HostObject* object, float seconds) {
  const auto* definition = InstanceOf<EffectDefinition>(object);
  if (!definition) return;

  host::GetUserVehicle(&userVehicle);
  host::GetObjectPosition(&userVehicle, &userPosition);
  host::GetObjectOrientation(&userVehicle, &userOrientation);
  engineState = host::GetEngineState(&userVehicle, kEngine);

  switch (engineState) {
    case kEngineSpawns:
      SpawnStep(*definition);
      RunningStep(*definition, seconds);
      break;
    case kEngineRunsOn:
      RunningStep(*definition, seconds);
      break;
    case kEngineRemoves:
      if (spawned == 1) Remove(*definition);
      break;
    default:
      break;  // the effect stands still
  }
}

// Releases the names and the world objects of their entries, then the
// record. The cycle's clock and flag stay as they are.
void ObjectDestroy(HostObject* object) {
  auto* definition = InstanceOf<EffectDefinition>(object);
  if (!definition) return;
  if (definition->modelNames) {
    for (int32_t i = 0; i < definition->modelSlots; ++i) {
      if (definition->modelNames[i]) host::HostFree(definition->modelNames[i]);
      if (SpawnEntry* entry = EntryAt(i)) DestroyWorldObjectOf(*entry);
    }
    host::HostFree(definition->modelNames);
  }
  host::HostFree(definition);
  object->instance = nullptr;
}

// World objects still listed in the table are left to the host.
void ReleaseSpawnTable() {
  if (spawnTable) host::HostFree(spawnTable);
  spawnTable = nullptr;
  spawnTableLength = 0;
}

}  // namespace

const PluginDescription kPlugin = {
    KestrelIdentity("Exhaust effect"),
    kShortServiceTable,
    tags::kSubsystem,
    kType,
    sizeof(EffectDefinition),
    /*clearInstance=*/true,
    {{kObjectCreate, AsWord(FrameObjectCreate)},
     {kReadTag, AsWord(ReadTag)},
     {kObjectTimeSlice, AsWord(ObjectTimeSlice)},
     {kObjectDestroy, AsWord(ObjectDestroy)}},
    nullptr,
    ReleaseSpawnTable,
};
