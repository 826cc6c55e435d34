/*
 * Loads plug-ins for benchmarks and answers their service calls from a small world held in memory.
 * Service calls carry no host pointer, so they reach the live host through two globals that the
 * constructor sets and the destructor clears; one host may live at a time. Load gives a plug-in
 * the service table and collects its callbacks, after which objects can be created. Definition
 * text flows through a Cursor to the plug-in's ReadTag, which calls back into the item readers
 * with that same cursor. Data messages end in a small hash table that Hold can fill beforehand.
 */
#include "minimal_host.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "abi/service_table.h"

namespace bench {

MinimalHost* MinimalHost::current_ = nullptr;

namespace {

// The surface and the synthetic bitmaps share this size, so a draw onto the host's own surface
// copies whole rows without clipping.
constexpr int kGaugeWidth = 240;
constexpr int kGaugeHeight = 96;

// Pads short text with spaces and ignores characters after the fourth: "int" becomes 0x696E7420,
// the same tag as MakeTag("int ").
Tag TagOf(const std::string& text) {
  Tag tag = 0;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c =
        i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    tag = (tag << 8) | c;
  }
  return tag;
}

// The opaque stream value handed to ReadTag and the item readers.
struct Cursor {
  // Borrowed: the text must outlive the cursor.
  const StreamText* text;
  size_t next;

  // The next item, or null at a tag or the end (the reader then leaves its
  // destination as it was).
  const std::string* NextItem() {
    // A tag is left unconsumed, so a plug-in that asks for too many items cannot run into the next
    // tag's data.
    if (next >= text->size() || (*text)[next].isTag) return nullptr;
    return &(*text)[next++].text;
  }
};

// Hands each tag of the text to the plug-in's ReadTag; items a plug-in did
// not take are skipped up to the next tag.
void ReadTags(LoadedPlugin& plugin, HostObject* object, Cursor& cursor) {
  // The cursor is shared with the item readers. For a tag followed by four items, ReadTag may
  // advance it by four before the loop looks again; items left over fail the isTag test and are
  // passed by. Without a ReadTag callback the text is simply run through to its end.
  const auto readTag = plugin.Callback<ReadTagFn>(kReadTag);
  while (cursor.next < cursor.text->size()) {
    const StreamItem& item = (*cursor.text)[cursor.next++];
    if (item.isTag && readTag) readTag(object, &cursor, TagOf(item.text));
  }
}

// Keyed by the address of the caller's record, which is why that record must not move between
// OpenStream and CloseStream.
std::map<const StreamFile*, Cursor> openStreams;

struct Bitmap {
  std::vector<uint32_t> pixels;
};
// A bitmap's index here is its identity, kept in the record's hostData. Entries stay until the
// host is destroyed, so earlier indexes remain valid as more are loaded.
std::vector<Bitmap> bitmaps;

// Where the services find the world: one host at a time.
HostWorld* currentWorld = nullptr;
HostWorld& World() { return *currentWorld; }

// ---- The services --------------------------------------------------------

HostObject* CreatePluginObject(int referenceNumber) {
  return MinimalHost::Current().NewObject(referenceNumber);
}

// The path is ignored, so this does not report a missing definition file as the service's contract
// allows.
HostObject* CreateWorldObject(const char* /*path*/, int referenceNumber) {
  return MinimalHost::Current().NewObject(referenceNumber);
}

// The record stays in the host's objects_ until the host itself goes.
void DestroyWorldObject(HostObject* /*object*/) {}

void RegisterObjectType(void* /*typeList*/, Tag /*family*/, Tag /*type*/) {}

// Looks the datum up by open addressing: the top four bits of the multiplied tag give a start slot
// from 0 to 15, and collisions move on to the next slot, wrapping at kDataSlots. Tag 0 marks an
// empty slot.
int SendDataMessage(DataMessage* message) {
  HostWorld& world = World();
  ++world.messages;
  const Tag tag = message->dataTag;
  for (unsigned i = (tag * 2654435761u) >> 28;;
       i = (i + 1) % world.kDataSlots) {
    HostWorld::Datum& datum = world.data[i];
    if (datum.tag == tag) {
      if (message->id == tags::kGetData) {
        std::memcpy(message->value, datum.value, sizeof datum.value);
      } else {
        // The stored bytes are replaced whole, whatever data type the message names.
        std::memcpy(datum.value, message->value, sizeof datum.value);
      }
      return 1;
    }
    // Another tag holds this slot, so the search goes on; an empty slot proves the datum is not in
    // the table.
    if (datum.tag != 0) continue;
    // A datum no one holds: "getd" leaves the value as it was.
    if (message->id == tags::kSetData && tag != 0 &&
        world.dataCount + 1 < world.kDataSlots) {
      // The test above keeps one slot empty even when the table is full. Without it, a search for
      // an unknown tag would circle forever. A new datum that finds no room is dropped, and the
      // call still returns 1.
      ++world.dataCount;
      datum.tag = tag;
      std::memcpy(datum.value, message->value, sizeof datum.value);
    }
    return 1;
  }
}

void FinishSurface(SurfaceRecord* /*surface*/, uint32_t /*colour*/) {}

// A synthetic picture the size of the sample's gauges.
void LoadBitmap(BitmapRecord* bitmap) {
  Bitmap loaded;
  loaded.pixels.resize(size_t{kGaugeWidth} * kGaugeHeight);
  for (size_t i = 0; i < loaded.pixels.size(); ++i) {
    loaded.pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  }
  bitmaps.push_back(std::move(loaded));
  // The index takes the first four of the eight host bytes; DrawBitmap reads it back from there.
  const uint32_t index = static_cast<uint32_t>(bitmaps.size() - 1);
  std::memcpy(bitmap->hostData, &index, sizeof index);
}

// Row by row into the surface's top left corner.
void DrawBitmap(SurfaceRecord* surface, BitmapRecord* bitmap, int /*a*/,
                int /*b*/, int /*c*/) {
  uint32_t index;
  std::memcpy(&index, bitmap->hostData, sizeof index);
  if (!surface->pixels || index >= bitmaps.size()) return;
  const uint32_t* from = bitmaps[index].pixels.data();
  // The extents are clipped to the picture, while the row offsets below use each side's own full
  // width. At 240 by 96 this copies 96 rows of 960 bytes.
  const int width = std::min(surface->firstExtent, kGaugeWidth);
  const int height = std::min(surface->secondExtent, kGaugeHeight);
  for (int row = 0; row < height; ++row) {
    std::memcpy(surface->pixels + size_t(row) * surface->firstExtent,
                from + size_t(row) * kGaugeWidth, size_t(width) * 4);
  }
}

void FreeBitmap(BitmapRecord* /*bitmap*/) {}

// Finds text registered with AddFile under exactly this name; the disk is not consulted. Opening
// the same record again starts over at the first item.
int OpenStream(StreamFile* stream) {
  const StreamText* text = MinimalHost::Current().File(stream->fileName);
  if (!text) return 0;
  openStreams[stream] = Cursor{text, 0};
  return 1;
}

void CloseStream(StreamFile* stream) { openStreams.erase(stream); }

void ReadObjectFromStream(HostObject* object, StreamFile* stream) {
  const auto open = openStreams.find(stream);
  LoadedPlugin* plugin =
      MinimalHost::Current().PluginByReference(object->referenceNumber);
  if (open == openStreams.end() || !plugin) return;
  // The stored cursor is passed by reference, so a second read of the same open stream continues
  // where this one stopped, at the end.
  ReadTags(*plugin, object, open->second);
}

void ReadInt(int* value, void* stream) {
  // Text that does not start with a number reads as 0.
  if (const std::string* item = static_cast<Cursor*>(stream)->NextItem()) {
    *value = std::atoi(item->c_str());
  }
}

void ReadFloat(float* value, void* stream) {
  if (const std::string* item = static_cast<Cursor*>(stream)->NextItem()) {
    *value = std::strtof(item->c_str(), nullptr);
  }
}

void ReadString(char* buffer, int limit, void* stream) {
  const std::string* item = static_cast<Cursor*>(stream)->NextItem();
  if (!item || limit <= 0) return;
  // One byte is kept for the terminator: with a limit of 4, "abcdef" arrives as "abc".
  const size_t kept = std::min(item->size(), size_t(limit) - 1);
  std::memcpy(buffer, item->data(), kept);
  buffer[kept] = '\0';
}

// Four tags: id, data tag, data type, receiver.
void ReadDataMessage(DataMessage* message, void* stream) {
  Tag* fields[] = {&message->id, &message->dataTag, &message->dataType,
                   &message->receiver};
  // Items fill the fields in order, so "getd" "gear" "int " "indx" sets id, dataTag, dataType and
  // receiver. When items run out, the remaining fields keep their values.
  for (Tag* field : fields) {
    if (const std::string* item = static_cast<Cursor*>(stream)->NextItem()) {
      *field = TagOf(*item);
    }
  }
}

// Every name gets the same handle, and IsSoundPlaying answers 0 even after PlaySound.
SoundHandle LoadSound(const char* /*name*/) { return 1; }
void StopSound(SoundHandle /*handle*/) {}
int IsSoundPlaying(SoundHandle /*handle*/) { return 0; }
void PlaySound(SoundHandle /*handle*/, float /*volume*/) {}

// The first word is 1 here and 2 in the references NewObject makes, so the two cannot be equal.
void GetUserVehicle(ObjectRef* vehicle) { *vehicle = ObjectRef{{1, 0, 0}}; }

void GetObjectPosition(ObjectRef* /*object*/, Vector3* position) {
  *position = World().position;
}

void SetObjectPosition(ObjectRef* /*object*/, Vector3* /*position*/) {
  // Placements are counted, not stored: GetObjectPosition goes on returning the world's position.
  ++World().placements;
}

void GetObjectOrientation(ObjectRef* /*object*/, Vector3* orientation) {
  *orientation = World().orientation;
}

void SetObjectOrientation(ObjectRef* /*object*/, Vector3* /*orientation*/) {}

void GetObjectAcceleration(ObjectRef* /*object*/, Vector3* acceleration) {
  *acceleration = World().acceleration;
}

void GetObjectName(ObjectRef* /*object*/, char* buffer, int limit) {
  if (limit <= 0) return;
  // strncpy adds no terminator when the name fills the space, so the last byte is set separately.
  std::strncpy(buffer, World().vehicleName, size_t(limit) - 1);
  buffer[limit - 1] = '\0';
}

void SetRadioValue(ObjectRef* /*vehicle*/, int /*radioKind*/, int /*unit*/,
                   float /*value*/) {}

int IsKeyInputEnabled() { return 1; }

Vector3* RelatePositions(Vector3* result, const Vector3* from,
                         const Vector3* to) {
  // The result points from the first position to the second: (1, 2, 3) to (4, 6, 8) gives (3, 4,
  // 5).
  for (int i = 0; i < 3; ++i) result->v[i] = to->v[i] - from->v[i];
  return result;
}

void* HostAlloc(size_t bytes) { return std::malloc(bytes); }
void HostFree(void* block) { std::free(block); }

void ComputeOrientation(Vector3* /*input*/, Vector3* orientation,
                        Vector3* /*pair*/) {
  *orientation = World().orientation;
}

// COM (1) active and standby, everything else the ADF value.
double GetRadioValue(ObjectRef* /*vehicle*/, int radioKind, int /*unit*/,
                     int selector) {
  const HostWorld& world = World();
  if (radioKind == 1) return world.radioValues[selector == 0 ? 0 : 1];
  return world.radioValues[2];
}

int GetEngineState(ObjectRef* /*vehicle*/, int /*engine*/) {
  return World().engineState;
}

void SetPartKeyframe(ObjectRef* /*vehicle*/, const char* /*partName*/,
                     int /*keyframe*/) {
  ++World().keyframes;
}

template <int Slot, typename Fn>
void Install(std::array<FunctionWord, kHostServiceWords>& table, Fn service) {
  // The cast below would accept any function pointer, so this check is what stops a wrong
  // signature from reaching a plug-in.
  static_assert(std::is_same_v<Fn, typename slots::ServiceSlot<Slot>::Fn>,
                "a service has the signature of its slot");
  table[Slot] = reinterpret_cast<FunctionWord>(service);
}

std::array<FunctionWord, kHostServiceWords> ServiceTable() {
  using namespace slots;
  // Slots without a service stay null. A service added to the slot list needs its own Install line
  // here, or a plug-in calling it jumps to null.
  std::array<FunctionWord, kHostServiceWords> table{};
  Install<kCreatePluginObject>(table, &CreatePluginObject);
  Install<kCreateWorldObject>(table, &CreateWorldObject);
  Install<kDestroyWorldObject>(table, &DestroyWorldObject);
  Install<kRegisterObjectType>(table, &RegisterObjectType);
  Install<kSendDataMessage>(table, &SendDataMessage);
  Install<kFinishSurface>(table, &FinishSurface);
  Install<kLoadBitmap>(table, &LoadBitmap);
  Install<kDrawBitmap>(table, &DrawBitmap);
  Install<kFreeBitmap>(table, &FreeBitmap);
  Install<kOpenStream>(table, &OpenStream);
  Install<kCloseStream>(table, &CloseStream);
  Install<kReadObjectFromStream>(table, &ReadObjectFromStream);
  Install<kReadInt>(table, &ReadInt);
  Install<kReadFloat>(table, &ReadFloat);
  Install<kReadString>(table, &ReadString);
  Install<kReadDataMessage>(table, &ReadDataMessage);
  Install<kLoadSound>(table, &LoadSound);
  Install<kStopSound>(table, &StopSound);
  Install<kIsSoundPlaying>(table, &IsSoundPlaying);
  Install<kPlaySound>(table, &PlaySound);
  Install<kGetUserVehicle>(table, &GetUserVehicle);
  Install<kGetObjectPosition>(table, &GetObjectPosition);
  Install<kSetObjectPosition>(table, &SetObjectPosition);
  Install<kGetObjectOrientation>(table, &GetObjectOrientation);
  Install<kSetObjectOrientation>(table, &SetObjectOrientation);
  Install<kGetObjectAcceleration>(table, &GetObjectAcceleration);
  Install<kGetObjectName>(table, &GetObjectName);
  Install<kSetRadioValue>(table, &SetRadioValue);
  Install<kIsKeyInputEnabled>(table, &IsKeyInputEnabled);
  Install<kRelatePositions>(table, &RelatePositions);
  Install<kHostAlloc>(table, &HostAlloc);
  Install<kHostFree>(table, &HostFree);
  Install<kComputeOrientation>(table, &ComputeOrientation);
  Install<kGetRadioValue>(table, &GetRadioValue);
  Install<kGetEngineState>(table, &GetEngineState);
  Install<kSetPartKeyframe>(table, &SetPartKeyframe);
  return table;
}

}  // namespace

StreamWriter& StreamWriter::Tag(const char* fourCharacters) {
  // The text is stored as written and becomes a tag value when it is read.
  items_.push_back({true, fourCharacters});
  return *this;
}

StreamWriter& StreamWriter::Item(std::string text) {
  items_.push_back({false, std::move(text)});
  return *this;
}

MinimalHost::MinimalHost() {
  current_ = this;
  currentWorld = &world_;
  pixels_.resize(size_t{kGaugeWidth} * kGaugeHeight);
  // The surface points into pixels_, which must not be resized after this.
  surface_.pixels = pixels_.data();
  surface_.firstExtent = kGaugeWidth;
  surface_.secondExtent = kGaugeHeight;
}

MinimalHost::~MinimalHost() {
  // Objects go first, newest first, while their plug-ins can still run ObjectDestroy.
  // DestroyObject removes the entry from alive_, which is what ends this loop.
  while (!alive_.empty()) {
    DestroyObject(*alive_.back().first, alive_.back().second);
  }
  // Last loaded, first gone, as the simulator unloads.
  for (auto plugin = plugins_.rbegin(); plugin != plugins_.rend(); ++plugin) {
    if (auto kill =
            reinterpret_cast<DLLKillFn>((*plugin)->library.Symbol("DLLKill"))) {
      kill();
    }
  }
  // Plug-in records are dropped after the last DLLKill has returned. The globals are cleared last
  // because ObjectDestroy and DLLKill may still call services.
  plugins_.clear();
  openStreams.clear();
  bitmaps.clear();
  current_ = nullptr;
  currentWorld = nullptr;
}

LoadedPlugin* MinimalHost::Load(const std::string& name, std::string* error) {
  auto plugin = std::make_unique<LoadedPlugin>();
  // KX9_MODULE_DIR, when set, replaces the modules folder beside the executable.
  const char* folder = std::getenv("KX9_MODULE_DIR");
  const std::string path = (folder ? std::string(folder)
                                   : standin::ExecutableFolder() + "/modules") +
                           "/" + name + standin::PluginSuffix();
  if (!plugin->library.Open(path, error)) return nullptr;
  auto initPrivate = reinterpret_cast<DLLInitPrivateFn>(
      plugin->library.Symbol("DLLInitPrivate"));
  auto init = reinterpret_cast<DLLInitFn>(plugin->library.Symbol("DLLInit"));
  if (!initPrivate || !init) {
    if (error) *error = path + " lacks DLLInitPrivate or DLLInit";
    return nullptr;
  }
  // Numbers run 1, 2, 3 in load order. They stay unique because plug-ins are not removed before
  // the host goes, and a failed load uses none up.
  plugin->referenceNumber = static_cast<int>(plugins_.size()) + 1;
  // Stored before the init calls so that PluginByReference already finds the plug-in if it uses a
  // service during them. The record is held by pointer and keeps its address as more are loaded.
  plugins_.push_back(std::move(plugin));
  LoadedPlugin& loaded = *plugins_.back();

  // This table is gone when Load returns, so the plug-in has to copy it during DLLInitPrivate, and
  // before DLLInit, where it may already call services.
  std::array<FunctionWord, kHostServiceWords> table = ServiceTable();
  initPrivate(table.data(), loaded.referenceNumber);
  PluginInfo info{};
  // RegisterObjectType ignores the list, so any valid address serves.
  int typeList = 0;
  init(loaded.callbacks, &info, &typeList);
  return &loaded;
}

void MinimalHost::AddFile(const std::string& name, StreamText text) {
  files_[name] = std::move(text);
}

HostObject* MinimalHost::CreateObject(LoadedPlugin& plugin, Tag family,
                                      Tag type, const StreamText& definition) {
  // Stays null when the plug-in does not take this family and type; the definition is then not
  // read and null is returned.
  HostObject* object = nullptr;
  if (auto create = plugin.Callback<ObjectCreateFn>(kObjectCreate)) {
    create(family, type, &object);
  }
  if (object) {
    alive_.emplace_back(&plugin, object);
    // Tags are read after ObjectCreate, once the plug-in has had its chance to set up the instance
    // they configure.
    Cursor cursor{&definition, 0};
    ReadTags(plugin, object, cursor);
  }
  return object;
}

void MinimalHost::DestroyObject(LoadedPlugin& plugin, HostObject* object) {
  // Removed before the callback, so the destructor will not destroy the object a second time.
  alive_.erase(
      std::remove(alive_.begin(), alive_.end(),
                  std::pair<LoadedPlugin*, HostObject*>(&plugin, object)),
      alive_.end());
  if (auto destroy = plugin.Callback<ObjectDestroyFn>(kObjectDestroy)) {
    destroy(object);
  }
}

void MinimalHost::Hold(Tag dataTag, int32_t value) {
  // Zeroed first, so the upper four value bytes are 0 when an int is stored. The argument's type
  // picks the overload: 3 is held as an int, 3.0 as a real. Each Hold also adds one to the world's
  // message count.
  DataMessage message{};
  message.id = tags::kSetData;
  message.dataTag = dataTag;
  WriteIntValue(message, value);
  SendDataMessage(&message);
}

void MinimalHost::Hold(Tag dataTag, double value) {
  DataMessage message{};
  message.id = tags::kSetData;
  message.dataTag = dataTag;
  WriteRealValue(message, value);
  SendDataMessage(&message);
}

LoadedPlugin* MinimalHost::PluginByReference(int referenceNumber) {
  for (auto& plugin : plugins_) {
    if (plugin->referenceNumber == referenceNumber) return plugin.get();
  }
  return nullptr;
}

const StreamText* MinimalHost::File(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

HostObject* MinimalHost::NewObject(int referenceNumber) {
  auto object = std::make_unique<HostObject>();
  object->instance = nullptr;
  object->referenceNumber = referenceNumber;
  // The second word is a serial number: the first object gets {2, 0, 0}, the next {2, 1, 0}.
  // Numbers are not reused, since destroyed objects keep their place in objects_.
  object->object = ObjectRef{{2, static_cast<uint32_t>(objects_.size()), 0}};
  // Held by pointer, so the handle given to the plug-in stays valid as the list grows.
  objects_.push_back(std::move(object));
  return objects_.back().get();
}

}  // namespace bench
