/*
 * Each publish call copies its event into the slot of every joined watcher and into the stream's
 * own copies, from which Join fills a new slot. Next empties one watcher's slot into a single
 * text. One mutex guards all of this; publishers run onChange_ while holding it and wake waiting
 * Next calls after releasing it.
 */
#include "serve/event_stream.h"

namespace standin::serve {

namespace {

// The blank line ends the event; json must be a single line, as a second would lack its "data: "
// prefix.
std::string Event(const char* name, const std::string& json) {
  return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

}  // namespace

std::optional<int> EventStream::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || static_cast<int>(slots_.size()) >= kMaxWatchers) {
    return std::nullopt;
  }
  // Numbers are not reused, so one that has left cannot reach a later watcher's slot.
  const int watcher = nextWatcher_++;
  Slot& slot = slots_[watcher];
  slot.state = state_;
  slot.pictures = pictures_;
  slot.lines = lines_;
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
    // Slots take copies first, because the move below empties json.
    for (auto& [watcher, slot] : slots_) slot.state = json;
    state_ = std::move(json);
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishPicture(const std::string& gauge, std::string json) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) slot.pictures[gauge] = json;
    pictures_[gauge] = std::move(json);
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishLine(std::string json) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      slot.lines.push_back(json);
      // With 2000 lines unread, one more drops the oldest and adds 1 to droppedLines.
      if (slot.lines.size() > kMaxPendingLines) {
        slot.lines.pop_front();
        ++slot.droppedLines;
      }
    }
    lines_.push_back(std::move(json));
    if (lines_.size() > kKeptLines) lines_.pop_front();
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

// Slots are left alone: watchers already joined still get what they have pending.
void EventStream::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_.clear();
  lines_.clear();
  state_.reset();
}

bool EventStream::Pending(const Slot& slot) const {
  return slot.state || !slot.pictures.empty() || !slot.lines.empty() ||
         slot.droppedLines > 0;
}

std::optional<std::string> EventStream::Next(int watcher,
                                             std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto slot = slots_.find(watcher);
  if (closed_ || slot == slots_.end()) return std::nullopt;
  changed_.wait_for(lock, wait, [&] {
    // Looked up again at each wake, since Leave may have erased the slot while the wait had
    // released the lock.
    slot = slots_.find(watcher);
    return closed_ || slot == slots_.end() || Pending(slot->second);
  });
  if (closed_ || slot == slots_.end()) return std::nullopt;
  Slot& pending = slot->second;
  std::string text;
  // The count goes first because the dropped lines are older than those still queued.
  if (pending.droppedLines > 0) {
    text += Event("dropped", std::to_string(pending.droppedLines));
    pending.droppedLines = 0;
  }
  for (const std::string& line : pending.lines) text += Event("line", line);
  pending.lines.clear();
  for (const auto& [gauge, picture] : pending.pictures) {
    text += Event("picture", picture);
  }
  pending.pictures.clear();
  if (pending.state) text += Event("state", *pending.state);
  pending.state.reset();
  return text;
}

void EventStream::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
