#include "serve/event_stream.h"

#include <iterator>
#include <utility>

namespace standin::serve {

namespace {

std::string Event(const char* name, const std::string& json) {
  return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

}  // namespace

std::optional<int> EventStream::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || static_cast<int>(slots_.size()) >= kMaxWatchers) {
    return std::nullopt;
  }
  const int watcher = nextWatcher_++;
  Slot& slot = slots_[watcher];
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
      slot.change = {};
    }
    state_ = std::move(json);
    parts_ = {};
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishWhole(State whole) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      slot.whole = true;
      slot.change = {};
    }
    state_.reset();
    for (auto& [name, items] : whole.lists) {
      for (auto item = items.begin(); item != items.end();) {
        item = item->second.json ? std::next(item) : items.erase(item);
      }
    }
    parts_ = std::move(whole);
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::PublishChange(State change) {
  if (change.Empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [watcher, slot] : slots_) {
      if (slot.whole) continue;
      for (const auto& [name, value] : change.fields) {
        slot.change.fields[name] = value;
      }
      for (const auto& [name, items] : change.lists) {
        auto& pending = slot.change.lists[name];
        for (const auto& [order, item] : items) pending[order] = item;
      }
    }
    for (auto& [name, value] : change.fields) {
      parts_.fields[name] = std::move(value);
    }
    for (auto& [name, items] : change.lists) {
      auto& held = parts_.lists[name];
      for (auto& [order, item] : items) {
        if (item.json) {
          held[order] = std::move(item);
        } else {
          held.erase(order);
        }
      }
    }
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

namespace {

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
      slot.lineBytes += json.size();
      while (slot.lines.size() > 1 && (slot.lines.size() > kMaxPendingLines ||
                                       slot.lineBytes > kMaxLineBytes)) {
        slot.lineBytes -= slot.lines.front().size();
        slot.lines.pop_front();
        ++slot.droppedLines;
      }
    }
    lineBytes_ += json.size();
    lines_.push_back(std::move(json));
    while (lines_.size() > 1 &&
           (lines_.size() > kKeptLines || lineBytes_ > kMaxLineBytes)) {
      lineBytes_ -= lines_.front().size();
      lines_.pop_front();
    }
    if (onChange_) onChange_();
  }
  changed_.notify_all();
}

void EventStream::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_.clear();
  lines_.clear();
  lineBytes_ = 0;
  state_.reset();
  parts_ = {};
}

bool EventStream::Pending(const Slot& slot) const {
  return slot.whole || !slot.change.Empty() || !slot.pictures.empty() ||
         !slot.lines.empty() || slot.droppedLines > 0;
}

std::optional<std::string> EventStream::Next(int watcher,
                                             std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto slot = slots_.find(watcher);
  if (closed_ || slot == slots_.end()) return std::nullopt;
  changed_.wait_for(lock, wait, [&] {
    slot = slots_.find(watcher);
    return closed_ || slot == slots_.end() || Pending(slot->second);
  });
  if (closed_ || slot == slots_.end()) return std::nullopt;
  Slot& pending = slot->second;
  std::string text;
  if (pending.droppedLines > 0) {
    text += Event("dropped", std::to_string(pending.droppedLines));
    pending.droppedLines = 0;
  }
  for (const std::string& line : pending.lines) text += Event("line", line);
  pending.lines.clear();
  pending.lineBytes = 0;
  for (const auto& [gauge, picture] : pending.pictures) {
    text += Event("picture", picture);
  }
  pending.pictures.clear();
  if (pending.whole) {
    text += Event("state", Whole());
  } else if (!pending.change.Empty()) {
    text += Event("delta", Delta(pending.change));
  }
  pending.whole = false;
  pending.change = {};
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
