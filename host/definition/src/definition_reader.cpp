// Reading an aircraft definition: the set-up tags, object blocks, <when>
// and the directives each area adds (<area>_directives.cpp). A fault is
// reported where it is and the reading goes on at the next tag, so one
// load finds every fault.
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "definition/aircraft_run.h"
#include "directives.h"
#include "standin/tag_text.h"
#include "support/number_text.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

// Reads a definition from top to bottom and builds the aircraft as it goes. LoadText first checks
// the plug-in names, then takes one tag at a time: set-up tags act on the host at once, object
// blocks become entries in objects_ and blocks_, and other tags go to the directives registered in
// the constructor. Directives before the first <when> run immediately, later ones are queued in
// events_ for the run. Faults go through DefinitionError, which sets failed_ and keeps the first
// text for the caller.
constexpr Tag kAircraftName = MakeTag("airc");
constexpr Tag kPlugin = MakeTag("plug");
constexpr Tag kObject = MakeTag("objt");
constexpr Tag kStep = MakeTag("step");
constexpr Tag kStop = MakeTag("stop");
constexpr Tag kWhen = MakeTag("when");

// "planes/a.txt" gives "planes"; a bare "a.txt" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Skips the rest of an object block whose <bgno> was taken: up to and with
// the <endo> that closes it, nested blocks included.
void SkipRestOfBlock(TextStream& stream) {
  // For <objt> <bgno> <endo> <endo> the depth goes 1, 2, 1, 0, and the loop ends with the last
  // <endo> taken.
  int depth = 1;
  while (!stream.AtEnd() && depth > 0) {
    if (stream.PeekIsTag(kBeginBlock)) ++depth;
    if (stream.PeekIsTag(kEndBlock)) --depth;
    // Peeking takes nothing, so each turn must consume a tag or the loose items before the next
    // one; otherwise the loop would never end.
    if (!stream.NextTag()) stream.TakeItemsToNextTag();
  }
}

// Sets the place charged with the reports of plug-in calls made while
// reading one part of the definition.
class ReportPlaceScope {
 public:
  ReportPlaceScope(StandInHost& host, SourcePlace where) : host_(host) {
    host_.SetReportPlace(std::move(where));
  }
  // Goes back to no place, not to the one set before, so these scopes must not be nested.
  ~ReportPlaceScope() { host_.SetReportPlace({}); }
  ReportPlaceScope(const ReportPlaceScope&) = delete;
  ReportPlaceScope& operator=(const ReportPlaceScope&) = delete;

 private:
  StandInHost& host_;
};

}  // namespace

AircraftRun::AircraftRun(StandInHost& host, std::ostream& log)
    : host_(host), log_(log) {
  AddDataBusDirectives(*this);
  AddUserAircraftDirectives(*this);
  AddThrottleDirectives(*this);
  AddSceneDirectives(*this);
  AddPanelDirectives(*this);
  AddExpectationDirectives(*this);
}

// Adding a tag again replaces its directive. LoadText handles its own tags, such as <plug>, <step>
// and <when>, before it looks here, so a directive under one of those is not reached.
void AircraftRun::AddDirective(Tag tag, Directive directive) {
  directives_[tag] = std::move(directive);
}

void AircraftRun::DefinitionError(const SourcePlace& where, std::string text) {
  if (input_) {
    if (input_->fault.empty()) input_->fault = std::move(text);
    return;
  }
  failed_ = true;
  const Report report = MakeReport(Severity::kError, ReportKind::kDefinition,
                                   std::move(text), where);
  if (firstError_.empty()) firstError_ = PlacedText(report);
  host_.NoteReport(report);
}

void AircraftRun::DefinitionWarning(const SourcePlace& where,
                                    std::string text) {
  if (input_) {
    if (input_->warning.empty()) input_->warning = std::move(text);
    return;
  }
  host_.ReportWarning(ReportKind::kDefinition, std::move(text), where);
}

// Returns 0 for a plug-in that no <plug> line loaded.
int AircraftRun::PluginLine(const std::string& pluginName) const {
  const auto found = pluginLines_.find(ModuleKey(pluginName));
  return found == pluginLines_.end() ? 0 : found->second;
}

bool AircraftRun::Load(const std::string& path, std::string* error) {
  std::string why;
  const std::optional<std::string> text =
      ReadUntrustedFile(path, kDefinitionFile, &why);
  if (!text) {
    sourceName_ = path;
    DefinitionError({path}, why);
    *error = firstError_;
    return false;
  }
  return LoadText(path, *text, FolderOf(path), error);
}

void AircraftRun::NoteKeyOfDefinition(int code) {
  if (input_) return;
  for (int key : definitionKeys_) {
    if (key == code) return;
  }
  definitionKeys_.push_back(code);
}

bool AircraftRun::LoadText(const std::string& sourceName,
                           const std::string& text, const std::string& folder,
                           std::string* error) {
  sourceName_ = sourceName;
  definitionText_ = text;
  host_.SetStreamFolder(folder);
  TextStream stream(sourceName, text);
  // Syntax faults are told in line order with the rest.
  size_t faultsTold = 0;
  auto tellFaultsUpTo = [&](int line) {
    const std::vector<TextStream::Fault>& faults = stream.Faults();
    for (; faultsTold < faults.size() && faults[faultsTold].line <= line;
         ++faultsTold) {
      DefinitionError({sourceName, faults[faultsTold].line},
                      faults[faultsTold].text);
    }
  };
  if (stream.AtEnd()) tellFaultsUpTo(INT_MAX);
  if (stream.AtEnd() && !failed_) {
    DefinitionError({sourceName}, "holds no directives (an empty file?)");
  }
  // Plug-in names are checked before any library is loaded. A bad name
  // loads nothing, but the others load, so that the rest of the definition
  // is checked in the same pass; a run refuses the definition all the same.
  const std::set<size_t> badlyNamed = RefusedPluginNames(stream);

  std::vector<Action> checks;
  bool timed = false;
  double at = 0.0;
  while (!stream.AtEnd()) {
    const SourcePlace where = stream.Place();
    const int line = stream.Peek()->line;
    const size_t tagItem = stream.Position();
    tellFaultsUpTo(line);
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      DefinitionError(where,
                      "expected a tag such as <plug> or <bgno>, found \"" +
                          stream.Peek()->text + "\"");
      stream.TakeItemsToNextTag();
      continue;
    }
    const bool setUp = *tag == kAircraftName || *tag == kPlugin ||
                       *tag == kBeginBlock || *tag == kStep || *tag == kStop;
    if (setUp && timed) {
      DefinitionError(
          where, "<" + TagText(*tag) + "> belongs before the first <when>");
      if (*tag == kBeginBlock) {
        SkipRestOfBlock(stream);
      } else {
        stream.TakeItemsToNextTag();
      }
      continue;
    }
    if (*tag == kAircraftName) {
      std::string name;
      if (!stream.ReadText(&name)) {
        DefinitionError(where, "<airc> takes the aircraft's name");
      }
      host_.SetUserAircraftName(name);
    } else if (*tag == kPlugin) {
      std::string name;
      stream.ReadText(&name);  // RefusedPluginNames saw it is there
      if (badlyNamed.count(tagItem) == 0) {
        ReportPlaceScope place(host_, where);
        if (host_.Load(name)) {
          pluginLines_.emplace(ModuleKey(name), line);
        } else {
          // The host has said why, at this line.
          failed_ = true;
          missingPlugins_.push_back({name, line});
          if (firstError_.empty() && !host_.Errors().empty()) {
            firstError_ = host_.Errors().back();
          }
        }
      }
    } else if (*tag == kEndBlock) {
      DefinitionError(where, "<endo> closes no open block");
    } else if (*tag == kBeginBlock) {
      ReadObjectBlock(stream);
      continue;
    } else if (*tag == kStep || *tag == kStop) {
      double seconds = 0;
      if (!stream.ReadDouble(&seconds) || !(seconds > 0) ||
          !std::isfinite(seconds)) {
        DefinitionError(
            where,
            "<" + TagText(*tag) + "> takes a finite number of seconds above 0");
      } else {
        (*tag == kStep ? stepSeconds_ : stopSeconds_) = seconds;
      }
    } else if (*tag == kWhen) {
      double next = 0;
      if (!stream.ReadDouble(&next) || !(next >= at) || !std::isfinite(next)) {
        DefinitionError(where,
                        "<when> takes a time in seconds, not earlier than the "
                        "one before");
      } else {
        at = next;
      }
      timed = true;
    } else if (directives_.count(*tag)) {
      Reading reading = ReadDirective(*tag, line, stream);
      if (reading.check) checks.push_back(std::move(reading.check));
      if (!reading.action) continue;
      if (timed) {
        events_.push_back({at, *tag, line, std::move(reading.action)});
      } else {
        ReportPlaceScope place(host_, where);
        reading.action();
      }
      continue;
    } else {
      DefinitionError(where, "unknown directive <" + TagText(*tag) + ">");
      stream.TakeItemsToNextTag();
      continue;
    }
    if (!stream.Peek() || stream.Peek()->kind == StreamItem::Kind::kTag) {
      continue;
    }
    DefinitionError(stream.Place(),
                    "unexpected item \"" + stream.Peek()->text + "\"");
    stream.TakeItemsToNextTag();
  }
  tellFaultsUpTo(INT_MAX);
  // What a directive's items cannot say alone is checked against the
  // aircraft as loaded, whatever else failed: a click outside a gauge that
  // did load is a fault of its own.
  for (const Action& check : checks) check();
  CheckEventTimes(stopSeconds_);
  if (failed_) *error = firstError_;
  return !failed_;
}

// An event exactly at the stop time is in time. A late one is an error that fails the definition
// when strict_ is set; otherwise it is a warning and the result stays true.
bool AircraftRun::CheckEventTimes(double stopSeconds) {
  bool inTime = true;
  for (const TimedEvent& event : events_) {
    if (event.at <= stopSeconds) continue;
    std::ostringstream text;
    text << "<" << TagText(event.tag) << "> at " << NumberText(event.at)
         << " s comes after the stop time (" << NumberText(stopSeconds)
         << " s) and never runs";
    const SourcePlace where{sourceName_, event.line};
    if (strict_) {
      DefinitionError(where, text.str());
      inTime = false;
    } else {
      DefinitionWarning(where, text.str());
    }
  }
  return inTime;
}

// Every <plug> names a module by a plain name, found only in the modules
// folder, and once: a path could load any library on the machine, and a
// plug-in loaded twice would get two time slices a frame. Returns the items
// of the <plug> tags whose names are refused.
std::set<size_t> AircraftRun::RefusedPluginNames(const TextStream& stream) {
  std::set<size_t> refused;
  std::map<std::string, int> seen;
  const std::vector<StreamItem>& items = stream.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != StreamItem::Kind::kTag ||
        TagFromText(items[i].text) != kPlugin) {
      continue;
    }
    const SourcePlace where{sourceName_, items[i].line};
    if (i + 1 == items.size() || items[i + 1].kind == StreamItem::Kind::kTag) {
      DefinitionError(where, "<plug> takes a module name");
      refused.insert(i);
      continue;
    }
    const std::string& name = items[i + 1].text;
    std::string why;
    if (!IsPlainModuleName(name, &why)) {
      DefinitionError(where, "plug-in name \"" + name + "\" " + why +
                                 "; a plug-in is named without a folder and "
                                 "found in the modules folder");
      refused.insert(i);
      missingPlugins_.push_back({name, items[i].line});
      continue;
    }
    auto [first, added] = seen.emplace(ModuleKey(name), items[i].line);
    if (!added) {
      DefinitionError(where, "plug-in \"" + name +
                                 "\" is listed twice (first at line " +
                                 std::to_string(first->second) + ")");
      refused.insert(i);
    }
  }
  return refused;
}

void AircraftRun::ReadObjectBlock(TextStream& stream) {
  // The <bgno> is taken: the block is where its <objt> is.
  const SourcePlace blockPlace = stream.Place();
  std::string family, type;
  if (stream.NextTag() != kObject || !stream.ReadText(&family) ||
      !stream.ReadText(&type)) {
    DefinitionError(blockPlace,
                    "an object block starts <bgno> <objt> family type");
    SkipRestOfBlock(stream);
    return;
  }
  const auto familyTag = TagFromText(family);
  const auto typeTag = TagFromText(type);
  if (!familyTag || !typeTag || family.size() != 4 || type.size() != 4) {
    DefinitionError(blockPlace, "family and type are four characters each");
    SkipRestOfBlock(stream);
    return;
  }
  if (!host_.RegisteredFor(*familyTag, *typeTag)) {
    // The host cannot know which types a plug-in that did not load would
    // have registered: the block is told either way, naming the plug-ins
    // that may be why, and clicks on its gauge are passed over.
    refusedBlocks_.insert({*familyTag, *typeTag});
    DefinitionError(blockPlace, "no loaded plug-in registered " + family + "/" +
                                    type + MissingPluginsHint());
    SkipRestOfBlock(stream);
    return;
  }
  ReportPlaceScope place(host_, blockPlace);
  HostObject* object = host_.CreateObject(*familyTag, *typeTag);
  if (!object) {
    DefinitionError(blockPlace, "the plug-in created no " + family + "/" +
                                    type + " object");
    SkipRestOfBlock(stream);
    return;
  }
  objects_.push_back(object);
  slices_.clear();
  const size_t firstTag = stream.Position();
  if (!host_.ReadObjectTags(object, stream)) {
    DefinitionError(blockPlace, "the object block opened here has no <endo>");
  }
  blocks_.push_back(
      {*familyTag, *typeTag, blockPlace,
       std::vector<StreamItem>(stream.Items().begin() + firstTag,
                               stream.Items().begin() + stream.Position())});
  host_.ResetObject(object);
}

std::string AircraftRun::MissingPluginsHint() const {
  if (missingPlugins_.empty()) return " (is its <plug> above?)";
  std::string names;
  for (size_t i = 0; i < missingPlugins_.size(); ++i) {
    names += (i == 0                            ? ""
              : i + 1 == missingPlugins_.size() ? " and "
                                                : ", ") +
             ("\"" + missingPlugins_[i].name + "\" at line " +
              std::to_string(missingPlugins_[i].line));
  }
  return " (is its <plug> above? " + names + " did not load)";
}

bool AircraftRun::ObjectBlockRefused(Tag family, Tag type) const {
  return refusedBlocks_.count({family, type}) > 0;
}

// The tag must be in directives_: looking up an unknown one would add an empty function, and
// calling that throws. Callers test with count first. The directive gets only the items up to the
// next tag, so it cannot read into its neighbour, and the main stream stands at the next tag
// whatever the outcome.
AircraftRun::Reading AircraftRun::ReadDirective(Tag tag, int line,
                                                TextStream& stream) {
  TextStream items(stream.SourceName(), stream.TakeItemsToNextTag(), line);
  Reading reading = directives_[tag](items);
  // Leftover items are reported only when there is an action; without one the directive has
  // already refused, and a second report would add nothing.
  if (reading.action && !items.AtEnd()) {
    DefinitionError(items.Place(), "too many items for <" + TagText(tag) + ">");
    return {};
  }
  return reading;
}

}  // namespace standin
