// The live stream to the page's watchers: server-sent events, one slot per
// watcher. The simulation only ever replaces what a slot holds, so a slow or
// stalled watcher misses pictures and states in between; it never makes a
// frame wait. What is published is encoded once and shared by every slot:
// eight watchers cost the frame what one does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin::serve {

class EventStream {
 public:
  static constexpr int kMaxWatchers = 8;
  // Timeline lines a watcher that reads slowly may fall behind by; older
  // ones are dropped and counted.
  static constexpr size_t kMaxPendingLines = 2000;
  // Lines a watcher that joins is sent first.
  static constexpr size_t kKeptLines = 2000;
  // The same in bytes: a line may be long (a movement of thousands of
  // parts, folded), and a page is sent the kept and pending lines whole.
  static constexpr size_t kMaxLineBytes = size_t{4} << 20;
  // Changes a watcher may fall behind by before it is sent the whole state
  // instead: what a slot holds stays bounded, and so does the work of
  // merging them.
  static constexpr size_t kMaxPendingChanges = 64;

  // A piece of the stream's text, shared by the watchers it goes to.
  using Text = std::shared_ptr<const std::string>;

  // A new watcher's number, or nullopt when kMaxWatchers watch already or
  // the stream has closed. It is sent the latest of everything first.
  std::optional<int> Join();
  void Leave(int watcher);
  int Watchers() const;

  // A state in parts: its fields (name: JSON text of the value) and its
  // lists of items, each item under the text that orders it in its list
  // and holding its key as the page names it (JSON text). An item without
  // JSON has gone.
  struct Item {
    std::string key;
    std::optional<std::string> json;
  };
  struct State {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::map<std::string, Item>> lists;
    bool Empty() const { return fields.empty() && lists.empty(); }
  };

  // What happened: the latest state replaces the one a watcher has not
  // read yet; so does the latest picture of the same gauge; timeline lines
  // queue up. Each is the JSON of one event.
  void PublishState(std::string json);
  // The whole state: every watcher is sent it whole (event "state", each
  // list an array in its order).
  void PublishWhole(State whole);
  // What changed since the state before, in the same parts (event "delta":
  // the fields changed, and under "changed" each list's items set and the
  // keys of those gone). A watcher that has not read the changes before is
  // sent them merged with these, latest first: never a backlog, and never
  // less than the state it would have been sent whole.
  void PublishChange(State change);
  void PublishPicture(const std::string& gauge, std::string json);
  void PublishLine(std::string json);
  // Drops the pictures and lines kept for watchers to come (a restart).
  void Forget();

  // The next events for the watcher as server-sent-event text, waiting up
  // to `wait` for one; "" when nothing came. Nullopt once the stream has
  // closed or the watcher left.
  std::optional<std::string> Next(int watcher, std::chrono::milliseconds wait);
  // The same text in the pieces it is held in, to be written one after
  // another without copying; none when nothing came.
  std::optional<std::vector<Text>> NextPieces(int watcher,
                                              std::chrono::milliseconds wait);
  // Ends every watcher's stream (the program stops).
  void Close();
  // Called on the publishing thread, with the stream's lock held, whenever a
  // watcher may have something new or the stream closed: how a server that
  // never waits in Next learns when to ask. It must not block or call back
  // into the stream. Replaces the one before; an empty one for none.
  void OnChange(std::function<void()> changed);

 private:
  // A change as published, shared by the slots that have not read it; its
  // delta event is encoded once, by the first watcher to read it alone.
  struct Change {
    State state;
    mutable std::once_flag encoded;
    mutable Text event;
    const Text& Event() const;
  };
  // A timeline line's event, and the bytes of its JSON that count against
  // kMaxLineBytes.
  struct Line {
    Text event;
    size_t bytes = 0;
  };
  struct Slot {
    bool whole = false;  // the whole state is due
    // Else the changes since the state sent, oldest first.
    std::vector<std::shared_ptr<const Change>> changes;
    std::map<std::string, Text> pictures;
    std::deque<Line> lines;
    size_t lineBytes = 0;
    size_t droppedLines = 0;
  };
  bool Pending(const Slot& slot) const;
  // The whole state's event, built once for every watcher due it.
  Text WholeEvent();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> onChange_;
  std::map<int, Slot> slots_;
  int nextWatcher_ = 1;
  bool closed_ = false;
  std::string Whole() const;
  // The latest of everything, for watchers that join later: the state as
  // one text, or in parts.
  std::optional<std::string> state_;
  State parts_;
  Text wholeEvent_;  // of the state as it is now, once built
  std::map<std::string, Text> pictures_;
  std::deque<Line> lines_;
  size_t lineBytes_ = 0;
};

}  // namespace standin::serve
