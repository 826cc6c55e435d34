// The objects the host hands out and the plug-ins' callbacks it drives:
// ObjectCreate, ReadTag, ObjectReset, the time slices, ObjectDestroy and
// the library-level callbacks.
#include <algorithm>
#include <optional>
#include <utility>

#include "standin/host.h"
#include "standin/tag_text.h"

namespace standin {

namespace {

// The host cannot ask a plug-in which tags it reads; it can say what the
// plug-in did and which tags it has taken so far.
std::string DeclinedText(const LoadedPlugin& plugin, Tag tag, bool readsTags) {
  // The three answers run from the least to the most that is known. Without a ReadTag no tag can
  // ever be taken, so that case comes first and the list of taken tags is not consulted.
  const std::string declined = plugin.name + " declined <" + TagText(tag) + ">";
  if (!readsTags) {
    return declined + ": it reads no object tags (it has no ReadTag)";
  }
  if (plugin.tagsTaken.empty()) {
    return declined +
           " (its ReadTag returned 0, and it has taken no tag so far); check "
           "the tag against those its documentation lists";
  }
  // The separator depends on whether taken is still empty, so two known tags read "<A>, <B>" with
  // no comma before the first.
  std::string taken;
  for (Tag known : plugin.tagsTaken) {
    taken += (taken.empty() ? "<" : ", <") + TagText(known) + ">";
  }
  return declined +
         " (its ReadTag returned 0); the tags it has taken so far: " + taken;
}

}  // namespace

// Null comes back in three cases: no plug-in registered the type, the plug-in has no ObjectCreate,
// or its ObjectCreate left the handle unset. Only the first two are reported here.
HostObject* StandInHost::CreateObject(Tag family, Tag type) {
  LoadedPlugin* plugin = RegisteredFor(family, type);
  if (!plugin) {
    ReportError(ReportKind::kObjectCreation, "no plug-in registered the type " +
                                                 TagText(family) + "/" +
                                                 TagText(type));
    return nullptr;
  }
  auto create = plugin->Callback<ObjectCreateFn>(kObjectCreate);
  if (!create) {
    ReportError(ReportKind::kObjectCreation,
                "plug-in " + plugin->name + " registered " + TagText(type) +
                    " but has no ObjectCreate");
    return nullptr;
  }
  // Starts as null so that a callback which returns without writing a handle gives the caller null
  // and not an indeterminate pointer.
  HostObject* handle = nullptr;
  CallAs(*plugin, "ObjectCreate", [&] { create(family, type, &handle); });
  return handle;
}

// Returns true only when it consumed the kEndBlock that closes the block. False means that the
// text ran out or that the object has no plug-in.
bool StandInHost::ReadObjectTags(HostObject* object, TextStream& stream) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) {
    ReportError(ReportKind::kServiceArgument,
                "ReadObjectTags for an object of no loaded plug-in");
    return false;
  }
  // A missing ReadTag does not end the reading: taken then stays 0 below, and each tag gets its
  // own warning.
  auto readTag = plugin->Callback<ReadTagFn>(kReadTag);
  while (!stream.AtEnd()) {
    if (stream.PeekIsTag(kEndBlock)) {
      stream.NextTag();
      return true;
    }
    // Taken before NextTag moves the stream on, so that the warnings below name the place where
    // the tag stands.
    const SourcePlace where = stream.Place();
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      const int skipped = stream.SkipToNextTag();
      ReportWarning(
          ReportKind::kObjectTags,
          std::to_string(skipped) + " item(s) outside any tag skipped", where);
      continue;
    }
    // A nested block is passed over whole, without calling the plug-in. Its opening tag is already
    // consumed, so depth starts at 1. For begin, begin, end, end it goes 1, 2, 1, 0, and the end
    // tag of the enclosing block is left for the outer loop.
    if (*tag == kBeginBlock) {
      ReportWarning(ReportKind::kObjectTags, "nested block skipped", where);
      int depth = 1;
      while (!stream.AtEnd() && depth > 0) {
        // Both peeks must precede NextTag, which consumes the tag they look at. Where no tag is
        // next, the items are taken instead, so that the loop moves on.
        if (stream.PeekIsTag(kBeginBlock)) ++depth;
        if (stream.PeekIsTag(kEndBlock)) --depth;
        if (!stream.NextTag()) stream.TakeItemsToNextTag();
      }
      continue;
    }
    int taken = 0;
    if (readTag) {
      CallAs(*plugin, "ReadTag",
             [&] { taken = readTag(object, &stream, *tag); });
    }
    // Done for a declined tag too. Its items would otherwise come up in the next round as items
    // outside any tag and cause a second, misleading warning.
    const int left = stream.SkipToNextTag();
    // Each accepted tag is kept once, in the order of first acceptance. DeclinedText lists them
    // when a later tag is refused.
    if (taken && std::find(plugin->tagsTaken.begin(), plugin->tagsTaken.end(),
                           *tag) == plugin->tagsTaken.end()) {
      plugin->tagsTaken.push_back(*tag);
    }
    // A declined tag gets only the warning that it was declined. Unread items are mentioned only
    // when the plug-in took the tag and stopped short.
    if (!taken) {
      ReportWarning(ReportKind::kObjectTags,
                    DeclinedText(*plugin, *tag, readTag != nullptr), where);
    } else if (left > 0) {
      ReportWarning(ReportKind::kObjectTags,
                    std::to_string(left) + " item(s) after <" + TagText(*tag) +
                        "> left unread",
                    where);
    }
  }
  return false;
}

void StandInHost::ReadObjectTags(HostObject* object, const std::string& text) {
  TextStream stream("object text", text);
  // Faults found in the text are reported as errors, but the tags are still read afterwards.
  for (const TextStream::Fault& fault : stream.Faults()) {
    ReportError(ReportKind::kObjectTags, fault.text,
                {stream.SourceName(), fault.line});
  }
  stream.SetWarn([this](const SourcePlace& where, const std::string& t) {
    ReportWarning(ReportKind::kObjectTags, t, where);
  });
  // The result is dropped, since text given this way need not close with kEndBlock and a missing
  // plug-in has been reported by then.
  ReadObjectTags(object, stream);
}

void StandInHost::ResetObject(HostObject* object) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return;
  if (auto reset = plugin->Callback<ObjectResetFn>(kObjectReset)) {
    CallAs(*plugin, "ObjectReset", [&] { reset(object); });
  }
}

void StandInHost::DestroyObject(HostObject* object) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return;
  if (auto destroy = plugin->Callback<ObjectDestroyFn>(kObjectDestroy)) {
    CallAs(*plugin, "ObjectDestroy", [&] { destroy(object); });
  }
  // The record is looked up after the callback, so no pointer to it is held while plug-in code
  // runs. It is marked even when the plug-in has no ObjectDestroy, and it stays in objects_.
  if (HostObjectRecord* record = RecordOf(object)) record->destroyed = true;
}

HostObjectRecord* StandInHost::NewObjectRecord(int referenceNumber,
                                               bool isWorldObject) {
  auto record = std::make_unique<HostObjectRecord>();
  record->abi.instance = nullptr;
  record->abi.referenceNumber = referenceNumber;
  // Ids must keep growing in the order of objects_, because FindById does a binary search on them.
  record->id = nextObjectId_++;
  record->abi.object.words[0] = isWorldObject ? 3u : 1u;
  record->abi.object.words[1] = record->id;
  record->abi.object.words[2] = 0;
  record->plugin = PluginByReference(referenceNumber);
  record->isWorldObject = isWorldObject;
  // The key is the address of abi inside the heap-allocated record, which stays put when objects_
  // grows or the unique_ptr moves. The raw pointers have to be taken before the move below empties
  // record.
  recordsByHandle_.emplace(&record->abi, record.get());
  // Only world objects' records are ever released, so these stay valid.
  if (!isWorldObject && record->plugin) {
    objectsOf_[record->plugin].records.push_back(record.get());
  }
  objects_.push_back(std::move(record));
  return objects_.back().get();
}

namespace {

// Ids grow with each record made, so the records are in id order.
auto FindById(std::deque<std::unique_ptr<HostObjectRecord>>& records,
              uint32_t id) {
  // lower_bound gives the first id not below the wanted one, which need not be equal once records
  // have been released. With ids 1, 2 and 5 left, a search for 3 lands on 5, and the comparison
  // below turns that into end().
  const auto record =
      std::lower_bound(records.begin(), records.end(), id,
                       [](const std::unique_ptr<HostObjectRecord>& r,
                          uint32_t wanted) { return r->id < wanted; });
  return record != records.end() && (*record)->id == id ? record
                                                        : records.end();
}

}  // namespace

HostObjectRecord* StandInHost::RecordById(uint32_t id) {
  const auto record = FindById(objects_, id);
  return record == objects_.end() ? nullptr : record->get();
}

void StandInHost::ReleaseObjectRecord(uint32_t id) {
  const auto record = FindById(objects_, id);
  if (record == objects_.end()) return;
  // The cache slot and the map entry both point to the record, so they go before erase frees it.
  // The slot is cleared only if it holds this very record, as another handle may share it.
  // objectsOf_ is not updated, so this is for world objects' ids only.
  HostObjectRecord*& recent = recentRecords_[RecentRecordSlot(&(*record)->abi)];
  if (recent == record->get()) recent = nullptr;
  recordsByHandle_.erase(&(*record)->abi);
  objects_.erase(record);
}

const HostObjectRecord* StandInHost::ObjectRecord(
    const HostObject* object) const {
  // A small cache in front of the map. Handles can share a slot, so a hit counts only if the
  // address matches; after a miss the record found in the map takes over the slot. The handle is
  // compared by address and never read through, and an unknown one leaves the slot as it was.
  HostObjectRecord*& recent = recentRecords_[RecentRecordSlot(object)];
  if (recent && &recent->abi == object) return recent;
  const auto found = recordsByHandle_.find(object);
  if (found == recordsByHandle_.end()) return nullptr;
  recent = found->second;
  return recent;
}

HostObjectRecord* StandInHost::RecordOf(const HostObject* object) {
  return const_cast<HostObjectRecord*>(
      std::as_const(*this).ObjectRecord(object));
}

// The record's plug-in comes first. Without a record, or with one that names no plug-in, the
// reference number is read from the handle itself, which must therefore point to a live
// HostObject.
LoadedPlugin* StandInHost::FindPluginOf(const HostObject* object) {
  if (!object) return nullptr;
  if (HostObjectRecord* record = RecordOf(object)) {
    if (record->plugin) return record->plugin;
  }
  return PluginByReference(object->referenceNumber);
}

void StandInHost::DllReset(LoadedPlugin& plugin) {
  if (auto reset = plugin.Callback<DllResetFn>(kDllReset)) {
    CallAs(plugin, "DllReset", [&] { reset(); });
  }
}

// Does not check whether the plug-in is initialised or killed; PressKey does that before it calls.
void StandInHost::DllKeyEvent(LoadedPlugin& plugin, int keyCode) {
  if (auto key = plugin.Callback<DllKeyEventFn>(kDllKeyEvent)) {
    CallAs(plugin, "DllKeyEvent", [&] { key(keyCode); });
  }
}

}  // namespace standin
