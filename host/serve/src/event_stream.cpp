/*
 * Fans a session's state, gauge pictures and timeline lines out to several watchers as server-sent
 * events. A publishing call updates what is kept for later joiners, queues the news in the
 * watchers' slots under one mutex and wakes the waiting readers; a reader first calls Join for its
 * slot, then empties it again and again through NextPieces or Next. A slot marked whole holds no
 * queued changes, since the full state replaces them. Encoded texts are shared by pointer, so many
 * watchers cost one encoding.
 */
#include "serve/event_stream.h"

#include <iterator>
#include <utility>

namespace standin::serve {

namespace {

// The json must be free of line breaks: it goes out as a single data line, and a blank line ends
// the event. Event("dropped", "3") gives the event line, "data: 3" and the blank line.
std::string Event(const char* name, const std::string& json) {
  return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

EventStream::Text Shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Names, values and keys go in as they are, so values and keys must already be JSON text. A field
// a of 1 and a list g that lost key 7 give {"a":1,"changed":{"g":{"set":[],"gone":[7]}}}.
std::string Delta(const EventStream::State& change) {
  std::string text = "{";
  for (const auto& [name, value] : change.fields) {
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":" + value;
  }
  if (!change.lists.empty()) {
    if (text.size() > 1) text += ',';
    text += "\"changed\":{";
    bool firstList = true;
    for (const auto& [name, items] : change.lists) {
      if (!std::exchange(firstList, false)) text += ',';
      std::string set;
      std::string gone;
      for (const auto& [order, item] : items) {
        std::string& into = item.json ? set : gone;
        if (!into.empty()) into += ',';
        into += item.json ? *item.json : item.key;
      }
      text += '"' + name + "\":{\"set\":[" + set + "],\"gone\":[" + gone + "]}";
    }
    text += '}';
  }
  return text + "}";
}

}  // namespace

const EventStream::Text& EventStream::Change::Event() const {
  // Several watchers' threads may ask for the same change at once: the first encodes it, the
  // others wait and share the text.
  std::call_once(
      encoded, [this] { event = Shared(serve::Event("delta", Delta(state))); });
  return event;
}

std::optional<int> EventStream::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || static_cast<int>(slots_.size()) >= kMaxWatchers) {
    return std::nullopt;
  }
  const int watcher = nextWatcher_++;
  Slot& slot = slots_[watcher];
  // Left false while there is no state yet, so that a newcomer is not sent an empty object.
  slot.whole = state_ || !parts_.Empty();
  slot.pictures = pictures_;
  slot.lines = lines_;
  slot.lineBytes = lineBytes_;
  return watcher;
}

void EventStream::Leave(int watcher) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.erase(watcher);
}

int EventStream::Watchers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(slots_.size());
}

void EventStream::PublishState(std::string json) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      slot.whole = true;
      slot.changes.clear();
    }
    state_ = std::move(json);
    parts_ = {};
    wholeEvent_.reset();
    // Called with the mutex held, here and in the other publishing calls: the callback must not
    // call back into the stream, or it would deadlock.
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishWhole(State whole) {
  // Items without json mark removals, which mean nothing in a full state; Whole would dereference
  // their missing json.
  for (auto& [name, items] : whole.lists) {
    for (auto item = items.begin(); item != items.end();) {
      item = item->second.json ? std::next(item) : items.erase(item);
    }
  }
  // The state it replaces goes once the lock is let go.
  State replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      slot.whole = true;
      slot.changes.clear();
    }
    state_.reset();
    replaced = std::exchange(parts_, std::move(whole));
    wholeEvent_.reset();
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishChange(State change) {
  if (change.Empty()) return;
  // The slots share the change as it is; the state kept for watchers that
  // join takes its own copy.
  State applied = change;
  const auto shared = std::make_shared<Change>();
  shared->state = std::move(change);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      if (slot.whole) continue;
      // Fallen far behind: the state as it is now says it all.
      if (slot.changes.size() >= kMaxPendingChanges) {
        slot.whole = true;
        slot.changes.clear();
        continue;
      }
      slot.changes.push_back(shared);
    }
    for (auto& [name, value] : applied.fields) {
      parts_.fields[name] = std::move(value);
    }
    for (auto& [name, items] : applied.lists) {
      auto& held = parts_.lists[name];
      for (auto& [order, item] : items) {
        // An item without json takes its entry out; one that was never there is no error.
        if (item.json) {
          held[order] = std::move(item);
        } else {
          held.erase(order);
        }
      }
    }
    wholeEvent_.reset();
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

std::string EventStream::Whole() const {
  if (state_) return *state_;
  std::string text = "{";
  for (const auto& [name, value] : parts_.fields) {
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":" + value;
  }
  // A list whose items have all been removed is still written, as [].
  for (const auto& [name, items] : parts_.lists) {
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":[";
    bool first = true;
    for (const auto& [order, item] : items) {
      if (!std::exchange(first, false)) text += ',';
      text += *item.json;
    }
    text += ']';
  }
  return text + "}";
}

// The caller holds the mutex. The text is built when a reader first needs it and kept until the
// state next changes, so states nobody reads are never encoded.
EventStream::Text EventStream::WholeEvent() {
  if (!wholeEvent_) wholeEvent_ = Shared(Event("state", Whole()));
  return wholeEvent_;
}

void EventStream::PublishPicture(const std::string& gauge, std::string json) {
  {
    const Text event = Shared(Event("picture", json));
    std::lock_guard<std::mutex> lock(mutex_);
    // A picture not yet sent is overwritten: a slow watcher gets only the latest of each gauge.
    for (auto& [watcher, slot] : slots_) slot.pictures[gauge] = event;
    pictures_[gauge] = event;
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishLine(std::string json) {
  {
    const Line line{Shared(Event("line", json)), json.size()};
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      slot.lines.push_back(line);
      slot.lineBytes += line.bytes;
      // The newest line stays even when it alone exceeds kMaxLineBytes; the older ones make room
      // and are counted, so that the watcher can be told.
      while (slot.lines.size() > 1 && (slot.lines.size() > kMaxPendingLines ||
                                       slot.lineBytes > kMaxLineBytes)) {
        slot.lineBytes -= slot.lines.front().bytes;
        slot.lines.pop_front();
        ++slot.droppedLines;
      }
    }
    lineBytes_ += line.bytes;
    lines_.push_back(line);
    while (lines_.size() > 1 &&
           (lines_.size() > kKeptLines || lineBytes_ > kMaxLineBytes)) {
      lineBytes_ -= lines_.front().bytes;
      lines_.pop_front();
    }
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

// Clears only what a later Join would be given; lines, pictures and changes already queued in
// slots stay there.
void EventStream::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_.clear();
  lines_.clear();
  lineBytes_ = 0;
  state_.reset();
  parts_ = {};
  wholeEvent_.reset();
}

bool EventStream::Pending(const Slot& slot) const {
  return slot.whole || !slot.changes.empty() || !slot.pictures.empty() ||
         !slot.lines.empty() || slot.droppedLines > 0;
}

// Gives nullopt once the stream is closed or the watcher has left, and an empty vector when the
// wait runs out with nothing to send.
std::optional<std::vector<EventStream::Text>> EventStream::NextPieces(
    int watcher, std::chrono::milliseconds wait) {
  std::vector<Text> pieces;
  std::vector<std::shared_ptr<const Change>> changes;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto slot = slots_.find(watcher);
    if (closed_ || slot == slots_.end()) return std::nullopt;
    changed_.wait_for(lock, wait, [&] {
      // Looked up afresh at each wake: the wait lets go of the mutex, and Leave may have erased
      // the slot meanwhile.
      slot = slots_.find(watcher);
      return closed_ || slot == slots_.end() || Pending(slot->second);
    });
    if (closed_ || slot == slots_.end()) return std::nullopt;
    Slot& pending = slot->second;
    // Goes out first, because the lines dropped are older than those still queued.
    if (pending.droppedLines > 0) {
      pieces.push_back(
          Shared(Event("dropped", std::to_string(pending.droppedLines))));
      pending.droppedLines = 0;
    }
    for (const Line& line : pending.lines) pieces.push_back(line.event);
    pending.lines.clear();
    pending.lineBytes = 0;
    for (const auto& [gauge, picture] : pending.pictures) {
      pieces.push_back(picture);
    }
    pending.pictures.clear();
    if (pending.whole) {
      pieces.push_back(WholeEvent());
    }
    changes.swap(pending.changes);
    pending.whole = false;
  }
  // The changes are the slot's no more and never change: encoded or merged
  // without the lock, so that the frames do not wait for it.
  if (changes.size() == 1) {
    pieces.push_back(changes.front()->Event());
  } else if (!changes.empty()) {
    // Merged, the latest of each item; as a delta it is never more than the
    // whole state.
    State merged;
    // Oldest first, so later values win. Removals are kept as items: if one change sets an item
    // and the next removes it, the merged delta lists it as gone, which a page that already held
    // it needs.
    for (const auto& change : changes) {
      for (const auto& [name, value] : change->state.fields) {
        merged.fields[name] = value;
      }
      for (const auto& [name, items] : change->state.lists) {
        auto& into = merged.lists[name];
        for (const auto& [order, item] : items) into[order] = item;
      }
    }
    pieces.push_back(Shared(Event("delta", Delta(merged))));
  }
  return pieces;
}

std::optional<std::string> EventStream::Next(int watcher,
                                             std::chrono::milliseconds wait) {
  const std::optional<std::vector<Text>> pieces = NextPieces(watcher, wait);
  if (!pieces) return std::nullopt;
  std::string text;
  for (const Text& piece : *pieces) text += *piece;
  return text;
}

void EventStream::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Slots stay, but what they hold is no longer delivered: waiting readers wake to nullopt, and
    // Join refuses newcomers.
    closed_ = true;
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::OnChange(std::function<void()> changed) {
  std::lock_guard<std::mutex> lock(mutex_);
  onChange_ = std::move(changed);
}

}  // namespace standin::serve
