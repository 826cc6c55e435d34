// The live stream's watchers: a slow one is sent the latest state and
// pictures, not every one; lines queue; the watchers are limited.
#include "serve/event_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace {

using standin::serve::EventStream;
using namespace std::chrono_literals;

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(EventStreamTest, ASlowWatcherGetsTheLatestStateAndEveryLine) {
  EventStream stream;
  // The watcher joins before anything is published and reads nothing during the loop, which is
  // what makes it slow.
  const int watcher = *stream.Join();
  for (int i = 0; i < 100; ++i) {
    stream.PublishState("{\"frame\":" + std::to_string(i) + "}");
    stream.PublishPicture("gcom", "{\"picture\":" + std::to_string(i) + "}");
    stream.PublishLine("{\"line\":" + std::to_string(i) + "}");
  }
  // One call hands over all that is pending. The 300 publishes come out as 102 events: one state,
  // one picture, since all the pictures share the name gcom, and 100 lines.
  const std::string sent = *stream.Next(watcher, 0ms);
  EXPECT_EQ(Count(sent, "event: state"), 1u);
  EXPECT_NE(sent.find("{\"frame\":99}"), std::string::npos);
  EXPECT_EQ(Count(sent, "event: picture"), 1u);
  EXPECT_NE(sent.find("{\"picture\":99}"), std::string::npos);
  EXPECT_EQ(Count(sent, "event: line"), 100u);
  // An empty text means the stream is open with nothing to send; a closed stream gives no value at
  // all.
  EXPECT_EQ(*stream.Next(watcher, 0ms), "");  // nothing new
}

TEST(EventStreamTest, AWatcherThatJoinsLaterIsSentTheLatest) {
  EventStream stream;
  stream.PublishState("{\"frame\":1}");
  stream.PublishPicture("gadf", "{\"p\":1}");
  stream.PublishLine("{\"l\":1}");
  const int watcher = *stream.Join();
  const std::string sent = *stream.Next(watcher, 0ms);
  // All three were published before the join, so even the line, which is queued rather than
  // replaced, must reach a newcomer.
  for (const char* event :
       {"data: {\"frame\":1}", "data: {\"p\":1}", "data: {\"l\":1}"}) {
    EXPECT_NE(sent.find(event), std::string::npos) << event;
  }
}

EventStream::State Parts(
    std::map<std::string, std::string> fields,
    std::map<std::string, std::optional<std::string>> parts) {
  EventStream::State state;
  state.fields = std::move(fields);
  auto& list = state.lists["parts"];
  for (auto& [name, json] : parts) {
    list[name] = {"\"" + name + "\"", std::move(json)};
  }
  return state;
}

// After the whole state, a watcher is sent what changed; one that read
// none of several changes gets them merged, the latest of each item; one
// that joins gets the whole state as it is now.
TEST(EventStreamTest, ChangesFollowTheWholeStateMergedForASlowWatcher) {
  EventStream stream;
  const int early = *stream.Join();
  stream.PublishWhole(Parts({{"frame", "1"}, {"paused", "false"}},
                            {{"a", "{\"part\":\"a\",\"keyframe\":1}"},
                             {"b", "{\"part\":\"b\",\"keyframe\":1}"}}));
  EXPECT_EQ(*stream.Next(early, 0ms),
            "event: state\ndata: {\"frame\":1,\"paused\":false,\"parts\":"
            "[{\"part\":\"a\",\"keyframe\":1},{\"part\":\"b\",\"keyframe\":1}]}"
            "\n\n");
  stream.PublishChange(
      Parts({{"frame", "2"}}, {{"a", "{\"part\":\"a\",\"keyframe\":2}"}}));
  stream.PublishChange(
      Parts({{"frame", "3"}}, {{"a", "{\"part\":\"a\",\"keyframe\":3}"},
                               {"b", std::nullopt},
                               {"c", "{\"part\":\"c\",\"keyframe\":1}"}}));
  stream.PublishChange({});  // nothing changed: nothing to send
  EXPECT_EQ(*stream.Next(early, 0ms),
            "event: delta\ndata: {\"frame\":3,\"changed\":{\"parts\":{\"set\":"
            "[{\"part\":\"a\",\"keyframe\":3},{\"part\":\"c\",\"keyframe\":1}],"
            "\"gone\":[\"b\"]}}}\n\n");
  EXPECT_EQ(*stream.Next(early, 0ms), "");
  const int late = *stream.Join();
  EXPECT_EQ(*stream.Next(late, 0ms),
            "event: state\ndata: {\"frame\":3,\"paused\":false,\"parts\":"
            "[{\"part\":\"a\",\"keyframe\":3},{\"part\":\"c\",\"keyframe\":1}]}"
            "\n\n");
  // A whole state again (the aircraft loaded again) replaces changes not
  // read yet.
  stream.PublishChange(Parts({{"frame", "4"}}, {}));
  stream.PublishWhole(Parts({{"frame", "0"}}, {}));
  EXPECT_EQ(*stream.Next(early, 0ms),
            "event: state\ndata: {\"frame\":0,\"parts\":[]}\n\n");
}

// What is published is shared by the watchers: each that keeps up is sent
// every change as it came, the same text as the others; one that missed a
// few gets them merged; one that missed more than kMaxPendingChanges gets
// the whole state as it is now.
TEST(EventStreamTest, WatchersAtEachPaceAreSentWhatTheyMissed) {
  EventStream stream;
  const int first = *stream.Join();
  const int second = *stream.Join();
  const int slow = *stream.Join();
  const int stalled = *stream.Join();
  stream.PublishWhole(
      Parts({{"frame", "0"}}, {{"a", "{\"part\":\"a\",\"keyframe\":1}"}}));
  for (const int watcher : {first, second, slow, stalled}) {
    EXPECT_EQ(stream.Next(watcher, 0ms)->rfind("event: state\n", 0), 0u);
  }
  stream.PublishChange(
      Parts({{"frame", "1"}}, {{"a", "{\"part\":\"a\",\"keyframe\":2}"}}));
  const std::string change = *stream.Next(first, 0ms);
  EXPECT_EQ(change,
            "event: delta\ndata: {\"frame\":1,\"changed\":{\"parts\":{\"set\":"
            "[{\"part\":\"a\",\"keyframe\":2}],\"gone\":[]}}}\n\n");
  EXPECT_EQ(*stream.Next(second, 0ms), change);
  stream.PublishChange(Parts({{"frame", "2"}}, {{"a", std::nullopt}}));
  EXPECT_EQ(*stream.Next(second, 0ms),
            "event: delta\ndata: {\"frame\":2,\"changed\":{\"parts\":{\"set\":"
            "[],\"gone\":[\"a\"]}}}\n\n");
  EXPECT_EQ(*stream.Next(slow, 0ms),
            "event: delta\ndata: {\"frame\":2,\"changed\":{\"parts\":{\"set\":"
            "[],\"gone\":[\"a\"]}}}\n\n");
  stream.PublishLine("{\"l\":1}");
  for (size_t i = 0; i < EventStream::kMaxPendingChanges; ++i) {
    stream.PublishChange(Parts({{"frame", std::to_string(3 + i)}}, {}));
  }
  const std::string last =
      "\"frame\":" + std::to_string(2 + EventStream::kMaxPendingChanges);
  EXPECT_EQ(*stream.Next(stalled, 0ms),
            "event: line\ndata: {\"l\":1}\n\nevent: state\ndata: {" + last +
                ",\"parts\":[]}\n\n");
  EXPECT_EQ(*stream.Next(slow, 0ms),
            "event: line\ndata: {\"l\":1}\n\nevent: delta\ndata: {" + last +
                ",\"changed\":{\"parts\":{\"set\":[],\"gone\":[]}}}\n\n");
}

TEST(EventStreamTest, LinesBeyondTheLimitAreDroppedAndCounted) {
  EventStream stream;
  const int watcher = *stream.Join();
  const size_t extra = 5;
  // Nothing is read between publishes, so the queue passes its limit by exactly extra lines; the 5
  // in the expected dropped event must change along with extra.
  for (size_t i = 0; i < EventStream::kMaxPendingLines + extra; ++i) {
    stream.PublishLine("{}");
  }
  const std::string sent = *stream.Next(watcher, 0ms);
  EXPECT_NE(sent.find("event: dropped\ndata: 5\n"), std::string::npos);
  EXPECT_EQ(Count(sent, "event: line"), EventStream::kMaxPendingLines);
}

// Long lines are bounded by their bytes too, for a slow watcher and for one
// that joins: never less than the latest line.
TEST(EventStreamTest, LongLinesAreKeptWithinTheirBytes) {
  EventStream stream;
  const int watcher = *stream.Join();
  const std::string line(EventStream::kMaxLineBytes / 4 + 1, 'x');
  for (int i = 0; i < 8; ++i) stream.PublishLine(line);
  const std::string sent = *stream.Next(watcher, 0ms);
  EXPECT_EQ(Count(sent, "event: line"), 3u);
  EXPECT_NE(sent.find("event: dropped\ndata: 5\n"), std::string::npos);
  EXPECT_EQ(Count(*stream.Next(*stream.Join(), 0ms), "event: line"), 3u);
  stream.PublishLine(std::string(EventStream::kMaxLineBytes * 2, 'y'));
  EXPECT_EQ(Count(*stream.Next(watcher, 0ms), "event: line"), 1u);
}

TEST(EventStreamTest, AtMostEightWatchUntilOneLeaves) {
  EventStream stream;
  int last = 0;
  // Each join must succeed to be dereferenced; last keeps the final watcher's number so that its
  // place can be given back below.
  for (int i = 0; i < EventStream::kMaxWatchers; ++i) last = *stream.Join();
  EXPECT_FALSE(stream.Join());
  stream.Leave(last);
  EXPECT_TRUE(stream.Join());
}

TEST(EventStreamTest, ClosingEndsEveryWatchersStream) {
  EventStream stream;
  const int watcher = *stream.Join();
  stream.Close();
  EXPECT_FALSE(stream.Next(watcher, 1s));
  EXPECT_FALSE(stream.Join());
}

// The server never waits in Next: it is told when to ask, by every change a
// watcher may read and by the stream's end, and no longer once it let go.
TEST(EventStreamTest, EveryChangeIsToldToTheServer) {
  const std::pair<const char*, std::function<void(EventStream&)>> rows[] = {
      {"state", [](EventStream& s) { s.PublishState("{}"); }},
      {"whole",
       [](EventStream& s) {
         s.PublishWhole({{{"frame", "1"}}, {}});
       }},
      {"change",
       [](EventStream& s) {
         s.PublishChange({{{"frame", "1"}}, {}});
       }},
      {"picture", [](EventStream& s) { s.PublishPicture("gcom", "{}"); }},
      {"line", [](EventStream& s) { s.PublishLine("{}"); }},
      {"close", [](EventStream& s) { s.Close(); }},
  };
  for (const auto& [name, change] : rows) {
    SCOPED_TRACE(name);
    EventStream stream;
    int told = 0;
    stream.OnChange([&told] { ++told; });
    change(stream);
    EXPECT_EQ(told, 1);
    stream.OnChange(nullptr);
    change(stream);
    EXPECT_EQ(told, 1);
  }
}

}  // namespace
