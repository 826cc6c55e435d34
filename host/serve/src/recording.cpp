#include "serve/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "support/number_text.h"

namespace standin::serve {

namespace {

// An item as the definition writes it.
std::string ItemText(const StreamItem& item) {
  // A tag's brackets and a string's quotes are put back here; a word goes out as it is.
  switch (item.kind) {
    case StreamItem::Kind::kTag:
      return "<" + item.text + ">";
    case StreamItem::Kind::kString:
      return "\"" + item.text + "\"";
    case StreamItem::Kind::kWord:
      break;
  }
  return item.text;
}

}  // namespace

namespace {

bool IsTag(const StreamItem& item, Tag tag) {
  return item.kind == StreamItem::Kind::kTag && TagFromText(item.text) == tag;
}

bool IsCommentLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line.compare(first, 2, "//") == 0;
}

// The comment lines right above line number `line` (1-based), and the number
// of the first of them (line itself when there are none).
int CommentAbove(const std::vector<std::string>& lines, int line,
                 std::string* comment) {
  int first = line;
  while (first > 1 && IsCommentLine(lines[static_cast<size_t>(first - 2)])) {
    --first;
  }
  comment->clear();
  for (int number = first; number < line; ++number) {
    *comment += lines[static_cast<size_t>(number - 1)] + "\n";
  }
  return first;
}

}  // namespace

Recording::Recording(const std::string& definitionText, bool withEvents,
                     double step)
    : step_(step) {
  const TextStream stream("(definition)", definitionText);
  const std::vector<StreamItem>& items = stream.Items();
  std::vector<std::string> lines;
  {
    std::istringstream text(definitionText);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  const auto isWhen = [](const StreamItem& item) {
    return IsTag(item, MakeTag("when"));
  };
  const auto firstWhen = std::find_if(items.begin(), items.end(), isWhen);
  const int whenLine = firstWhen == items.end()
                           ? static_cast<int>(lines.size()) + 1
                           : firstWhen->line;
  // The lines before the first <when> as they are, but for the comment
  // right above it, which goes with it, and the <stop>, which the session's
  // end replaces where it stood. A line that holds more than the <stop> and
  // its time is written anew from its items.
  std::string firstComment;
  const int setUpEnd = firstWhen == items.end()
                           ? whenLine
                           : CommentAbove(lines, whenLine, &firstComment);
  // The items of each line that holds a <stop>, the <stop> and its time
  // left out.
  std::map<int, std::vector<const StreamItem*>> stopLines;
  for (auto item = items.begin(); item != firstWhen; ++item) {
    if (IsTag(*item, MakeTag("stop"))) stopLines[item->line];
  }
  for (auto item = items.begin(); item != firstWhen; ++item) {
    const auto line = stopLines.find(item->line);
    if (line == stopLines.end()) continue;
    if (IsTag(*item, MakeTag("stop"))) {
      if (std::next(item) != firstWhen &&
          std::next(item)->kind != StreamItem::Kind::kTag) {
        ++item;
      }
      continue;
    }
    line->second.push_back(&*item);
  }
  std::string* into = &setUp_;
  for (int number = 1; number < setUpEnd; ++number) {
    const auto stopLine = stopLines.find(number);
    if (stopLine == stopLines.end()) {
      *into += lines[static_cast<size_t>(number - 1)] + "\n";
      continue;
    }
    std::string rest;
    for (const StreamItem* item : stopLine->second) {
      rest += (rest.empty() ? "" : " ") + ItemText(*item);
    }
    if (!rest.empty()) *into += rest + "\n";
    if (!hadStop_) {
      hadStop_ = true;
      into = &afterStop_;
    }
  }
  // Items before the first <when> on its own line, written anew.
  std::string sameLine;
  for (auto item = items.begin(); item != firstWhen; ++item) {
    if (item->line != whenLine) continue;
    const auto stopLine = stopLines.find(whenLine);
    if (stopLine != stopLines.end()) {
      for (const StreamItem* kept : stopLine->second) {
        sameLine += ItemText(*kept) + " ";
      }
      hadStop_ = true;
      break;
    }
    sameLine += ItemText(*item) + " ";
  }
  if (!sameLine.empty()) {
    sameLine.pop_back();
    *into += sameLine + "\n";
  }
  if (!into->empty() && into->back() != '\n') *into += '\n';
  if (!withEvents || firstWhen == items.end()) return;
  double at = 0;
  std::string atText = "0";
  std::string comment;
  bool commentTaken = false;
  for (auto item = firstWhen; item != items.end(); ++item) {
    if (isWhen(*item)) {
      if (item == firstWhen) {
        comment = firstComment;
      } else {
        CommentAbove(lines, item->line, &comment);
      }
      commentTaken = false;
      if (std::next(item) != items.end()) {
        atText = std::next(item)->text;
        at = std::strtod(atText.c_str(), nullptr);
        ++item;
      }
      continue;
    }
    if (IsTag(*item, MakeTag("stop"))) {
      // The session's end is the stop: a <stop> among the events is dropped.
      if (std::next(item) != items.end() &&
          std::next(item)->kind != StreamItem::Kind::kTag) {
        ++item;
      }
      continue;
    }
    if (item->kind == StreamItem::Kind::kTag) {
      definition_.push_back(
          {at, atText, ItemText(*item), commentTaken ? "" : comment});
      commentTaken = true;
    } else if (!definition_.empty()) {
      definition_.back().directive += " " + ItemText(*item);
    }
  }
}

std::string Recording::TimeText(double at) const {
  // A time the file wrote is written as it stands; a frame's time carries
  // the sum of its steps' rounding, which the step's precision leaves out.
  for (const Event& event : definition_) {
    if (std::fabs(event.at - at) < step_ * 1e-6) return event.atText;
  }
  return standin::TimeText(at, TimeDecimals(step_));
}

// Gives an input a time no earlier than the definition events its frame has played, so that it
// sorts after them. With a step of 0.1, an event at 0.34 plays in the frame at 0.3, and an input
// there gets 0.34.
double Recording::InputTime(double frameTime) const {
  double time = frameTime;
  for (const Event& event : definition_) {
    if (event.at <= frameTime + step_ / 2) time = std::max(time, event.at);
  }
  return time;
}

void Recording::Add(double time, std::string directive) {
  inputs_.push_back({time, TimeText(time), std::move(directive), ""});
}

std::vector<Recording::Input> Recording::InputsUpTo(double time) const {
  std::vector<Input> taken;
  for (const Event& event : inputs_) {
    if (!event.note && event.at <= time + step_ / 2) {
      taken.push_back({event.at, event.directive});
    }
  }
  return taken;
}

size_t Recording::InputsAfter(double time) const {
  return static_cast<size_t>(
      std::count_if(inputs_.begin(), inputs_.end(), [&](const Event& event) {
        return !event.note && event.at > time + step_ / 2;
      }));
}

void Recording::AddNote(double time, std::string note) {
  // After every input of the frame at time.
  inputs_.push_back(
      {time + step_ / 2, "", "", "// " + std::move(note) + "\n", true});
}

std::string Recording::Text(double endTime) const {
  // Only what the session reached: a timed event it never played would
  // play, or be warned about, in the run of the recording.
  std::vector<Event> events;
  double stop = endTime;
  std::string stopText = TimeText(endTime);
  for (const Event& event : definition_) {
    if (event.at > endTime + step_ / 2) continue;
    events.push_back(event);
    if (event.at > stop) {
      stop = event.at;
      stopText = event.atText;
    }
  }
  // The definition's events come first at a time, as in the frame.
  events.insert(events.end(), inputs_.begin(), inputs_.end());
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  const std::string stopLine =
      "<stop> " + stopText +
      "  // the session's end, recorded by standin serve\n";
  std::string text = setUp_;
  if (hadStop_) {
    text += stopLine + afterStop_;
  }
  if (!text.empty() && text.back() != '\n') text += "\n";
  if (!hadStop_) text += stopLine;
  if (!events.empty()) {
    // One blank line between the set-up and the timed part.
    while (text.size() > 1 && text[text.size() - 2] == '\n') text.pop_back();
    text +=
        "\n// Recorded by standin serve: the inputs given on its page among "
        "the\n// definition's events.\n";
  }
  bool first = true;
  std::string at;
  for (const Event& event : events) {
    if (event.note) {
      // A <when> follows it for whatever comes next.
      text += (first ? "" : "\n") + event.comment;
      first = true;
      continue;
    }
    if (first || event.atText != at || !event.comment.empty()) {
      if (!first && !event.comment.empty()) text += "\n";
      text += event.comment + "<when> " + event.atText + "\n";
      at = event.atText;
      first = false;
    }
    text += event.directive + "\n";
  }
  return text;
}

}  // namespace standin::serve
