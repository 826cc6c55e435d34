#include "serve/recording.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/number_text.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"

namespace standin::serve {

namespace {

// An item as the definition writes it.
std::string ItemText(const StreamItem& item) {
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

Recording::Recording(const std::string& definitionText, bool withEvents,
                     double step)
    : step_(step) {
  const TextStream stream("(definition)", definitionText);
  const std::vector<StreamItem>& items = stream.Items();
  const auto isWhen = [](const StreamItem& item) {
    return item.kind == StreamItem::Kind::kTag &&
           TagFromText(item.text) == MakeTag("when");
  };
  const auto firstWhen = std::find_if(items.begin(), items.end(), isWhen);
  if (firstWhen == items.end()) {
    setUp_ = definitionText;
    if (!setUp_.empty() && setUp_.back() != '\n') setUp_ += '\n';
    return;
  }
  // The lines before the first <when>'s as they are; items before it on
  // its own line written anew.
  std::istringstream lines(definitionText);
  std::string line;
  for (int number = 1; number < firstWhen->line && std::getline(lines, line);
       ++number) {
    setUp_ += line + "\n";
  }
  std::string sameLine;
  for (auto item = items.begin(); item != firstWhen; ++item) {
    if (item->line == firstWhen->line) sameLine += ItemText(*item) + " ";
  }
  if (!sameLine.empty()) setUp_ += sameLine + "\n";
  if (!withEvents) return;
  double at = 0;
  for (auto item = firstWhen; item != items.end(); ++item) {
    if (isWhen(*item)) {
      if (std::next(item) != items.end()) {
        at = std::strtod(std::next(item)->text.c_str(), nullptr);
        ++item;
      }
      continue;
    }
    if (item->kind == StreamItem::Kind::kTag) {
      definition_.push_back({at, ItemText(*item)});
    } else if (!definition_.empty()) {
      definition_.back().directive += " " + ItemText(*item);
    }
  }
}

double Recording::InputTime(double frameTime) const {
  double time = frameTime;
  for (const Event& event : definition_) {
    if (event.at <= frameTime + step_ / 2) time = std::max(time, event.at);
  }
  return time;
}

void Recording::Add(double time, std::string directive) {
  inputs_.push_back({time, std::move(directive)});
}

std::string Recording::Text(double endTime) const {
  // Only what the session reached: a timed event it never played would
  // play, or be warned about, in the run of the recording.
  std::vector<Event> events;
  double stop = endTime;
  for (const Event& event : definition_) {
    if (event.at > endTime + step_ / 2) continue;
    events.push_back(event);
    stop = std::max(stop, event.at);
  }
  // The definition's events come first at a time, as in the frame.
  events.insert(events.end(), inputs_.begin(), inputs_.end());
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  std::string text = setUp_;
  text +=
      "\n// Recorded by standin serve: the session's end as the stop time, and "
      "the\n// inputs given on its page among the definition's events.\n";
  text += "<stop> " + NumberText(stop) + "\n";
  bool first = true;
  double at = 0;
  for (const Event& event : events) {
    if (first || event.at != at) {
      text += "<when> " + NumberText(event.at) + "\n";
      at = event.at;
      first = false;
    }
    text += event.directive + "\n";
  }
  return text;
}

}  // namespace standin::serve
