// Reading an aircraft definition: the set-up tags, object blocks, <when>
// and the directives each area of the host adds.
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "host_internals.h"
#include "standin/aircraft_run.h"
#include "standin/number_text.h"
#include "standin/tag_text.h"
#include "standin/untrusted_file.h"

namespace standin {

namespace {

constexpr Tag kAircraftName = MakeTag("airc");
constexpr Tag kPlugin = MakeTag("plug");
constexpr Tag kObject = MakeTag("objt");
constexpr Tag kStep = MakeTag("step");
constexpr Tag kStop = MakeTag("stop");
constexpr Tag kWhen = MakeTag("when");

// Cuts at the last slash of either kind, so "planes/c1/a.txt" gives "planes/c1"; a bare file name
// gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Returns false in every case, so a caller can set the message and leave in one statement; error
// must not be null.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

// Keeps references to the host and the log, so both must outlive the run. Each area is handed the
// run here, before any text can be loaded.
AircraftRun::AircraftRun(StandInHost& host, std::ostream& log)
    : host_(host), log_(log) {
  AddDataBusDirectives(*this);
  AddUserAircraftDirectives(*this);
  AddThrottleDirectives(*this);
  AddSceneDirectives(*this);
  AddPanelDirectives(*this);
}

// A second directive for the same tag replaces the first. LoadText tests its built-in tags before
// this table, so an entry under <plug> or <when> would never be reached.
void AircraftRun::AddDirective(Tag tag, Directive directive) {
  directives_[tag] = std::move(directive);
}

bool AircraftRun::Load(const std::string& path, std::string* error) {
  std::string why;
  const std::optional<std::string> text =
      ReadUntrustedFile(path, kDefinitionFile, &why);
  if (!text) return Fail(error, path + ": " + why);
  return LoadText(path, *text, FolderOf(path), error);
}

// Works through the text once, tag by tag: set-up takes effect at once, while a directive runs at
// once before the first <when> and is queued in events_ after it. It stops at the first error and
// undoes nothing, so plug-ins loaded and directives run up to there stay in effect.
bool AircraftRun::LoadText(const std::string& sourceName,
                           const std::string& text, const std::string& folder,
                           std::string* error) {
  sourceName_ = sourceName;
  host_.SetStreamFolder(folder);
  TextStream stream(sourceName, text);
  if (!stream.Error().empty()) return Fail(error, stream.Error());
  if (stream.AtEnd()) {
    return Fail(error, sourceName + ": holds no directives (an empty file?)");
  }
  stream.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });
  // Plug-in names are checked before any library is loaded.
  if (!CheckPlugins(stream, error)) return false;

  // With at starting at 0, the first <when> may give 0 but nothing negative.
  bool timed = false;
  double at = 0.0;
  while (!stream.AtEnd()) {
    // Both are taken before NextTag moves on, so messages and queued events point at the tag and
    // not at what follows it.
    const std::string where = stream.Where();
    const int line = stream.Peek()->line;
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      return Fail(error, where +
                             ": expected a tag such as <plug> or <bgno>, "
                             "found \"" +
                             stream.Peek()->text + "\"");
    }
    // <endo> is left out, so a stray one gets its own message before and after a <when> alike.
    const bool setUp = *tag == kAircraftName || *tag == kPlugin ||
                       *tag == kBeginBlock || *tag == kStep || *tag == kStop;
    // What counts is that a <when> was read, not its time: after <when> 0 a <plug> is refused too.
    if (setUp && timed) {
      return Fail(error, where + ": <" + TagText(*tag) +
                             "> belongs before the first <when>");
    }
    if (*tag == kAircraftName) {
      std::string name;
      if (!stream.ReadText(&name)) {
        return Fail(error, where + ": <airc> takes the aircraft's name");
      }
      host_.SetUserAircraftName(name);
    } else if (*tag == kPlugin) {
      std::string name;
      stream.ReadText(&name);  // CheckPlugins saw it is there and plain
      if (!host_.Load(name)) {
        return Fail(error, where + ": cannot load plug-in \"" + name +
                               "\" from " + host_.ModulePath(name));
      }
    } else if (*tag == kEndBlock) {
      // ReadObjectBlock consumes the <endo> of its own block, so one met here has no partner.
      return Fail(error, where + ": <endo> closes no open block");
    } else if (*tag == kBeginBlock) {
      if (!ReadObjectBlock(stream, error)) return false;
    } else if (*tag == kStep || *tag == kStop) {
      double seconds = 0;
      // Written as !(seconds > 0) so that NaN, for which the comparison is false, is refused along
      // with 0 and negatives; infinity needs the separate test.
      if (!stream.ReadDouble(&seconds) || !(seconds > 0) ||
          !std::isfinite(seconds)) {
        return Fail(error, where + ": <" + TagText(*tag) +
                               "> takes a finite number of seconds above 0");
      }
      (*tag == kStep ? stepSeconds_ : stopSeconds_) = seconds;
    } else if (*tag == kWhen) {
      double next = 0;
      // Equal times are allowed: 2, 2, 5 passes and 2, 1 fails. As time cannot go back, the events
      // of one text are queued in time order without sorting.
      if (!stream.ReadDouble(&next) || !(next >= at) || !std::isfinite(next)) {
        return Fail(error, where +
                               ": <when> takes a time in seconds, "
                               "not earlier than the one before");
      }
      timed = true;
      at = next;
    } else if (directives_.count(*tag)) {
      // The items are parsed now even for a timed directive, so a mistake in them stops the load
      // and not the run.
      Action action = ReadDirective(*tag, line, stream, error);
      if (!action) return false;
      if (timed) {
        events_.push_back({at, *tag, line, std::move(action)});
      } else {
        action();
      }
    } else {
      return Fail(error, where + ": unknown directive <" + TagText(*tag) + ">");
    }
    // Each branch must have used up its items: in <step> 0.1 0.2 the 0.2 is still next here and is
    // reported.
    if (!stream.Peek() || stream.Peek()->kind == StreamItem::Kind::kTag) {
      continue;
    }
    return Fail(error, stream.Where() + ": unexpected item \"" +
                           stream.Peek()->text + "\"");
  }
  return CheckEventTimes(stopSeconds_, error);
}

// An event at the stop time itself passes: with a stop at 10, one at 10 is accepted and one at
// 10.5 is late. In strict mode the first late event fails the load; otherwise each late one gets a
// warning and stays in events_.
bool AircraftRun::CheckEventTimes(double stopSeconds, std::string* error) {
  for (const TimedEvent& event : events_) {
    if (event.at <= stopSeconds) continue;
    std::ostringstream text;
    text << sourceName_ << ":" << event.line << ": <" << TagText(event.tag)
         << "> at " << NumberText(event.at) << " s comes after the stop time ("
         << NumberText(stopSeconds) << " s) and never runs";
    if (strict_) return Fail(error, text.str());
    host_.ReportWarning(text.str());
  }
  return true;
}

// Every <plug> names a module by a plain name, found only in the modules
// folder, and once: a path could load any library on the machine, and a
// plug-in loaded twice would get two time slices a frame.
bool AircraftRun::CheckPlugins(const TextStream& stream, std::string* error) {
  // Holds the line of the first <plug> under each ModuleKey, so two spellings that share a key
  // count as one plug-in.
  std::map<std::string, int> seen;
  // Looks through the item list without moving the stream, so LoadText still starts at the first
  // tag.
  const std::vector<StreamItem>& items = stream.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != StreamItem::Kind::kTag ||
        TagFromText(items[i].text) != kPlugin) {
      continue;
    }
    const std::string where =
        sourceName_ + ":" + std::to_string(items[i].line) + ": ";
    // The end is tested first, since a <plug> that closes the text has no item behind it to look
    // at.
    if (i + 1 == items.size() || items[i + 1].kind == StreamItem::Kind::kTag) {
      return Fail(error, where + "<plug> takes a module name");
    }
    const std::string& name = items[i + 1].text;
    std::string why;
    if (!IsPlainModuleName(name, &why)) {
      return Fail(error, where + "plug-in name \"" + name + "\" " + why +
                             "; a plug-in is named without a folder and "
                             "found in the modules folder");
    }
    // emplace leaves an existing entry alone, so for a duplicate, first still holds the line of
    // the earlier <plug>.
    auto [first, added] = seen.emplace(ModuleKey(name), items[i].line);
    if (!added) {
      return Fail(error, where + "plug-in \"" + name +
                             "\" is listed twice (first at line " +
                             std::to_string(first->second) + ")");
    }
  }
  return true;
}

// Starts just after <bgno>, which LoadText has taken, and reads through the matching <endo>. The
// object is created only once its type is known to be registered, then filled from its tags, then
// reset.
bool AircraftRun::ReadObjectBlock(TextStream& stream, std::string* error) {
  const std::string where = stream.Where();
  std::string family, type;
  if (stream.NextTag() != kObject || !stream.ReadText(&family) ||
      !stream.ReadText(&type)) {
    return Fail(error, where +
                           ": an object block starts <bgno> <objt> "
                           "family type");
  }
  const auto familyTag = TagFromText(family);
  const auto typeTag = TagFromText(type);
  // The lengths are tested as well, so a text of another length is refused even if it converts to
  // a tag.
  if (!familyTag || !typeTag || family.size() != 4 || type.size() != 4) {
    return Fail(error, where + ": family and type are four characters each");
  }
  // Asked before creating, so that a missing or misplaced <plug> gets a different message from a
  // plug-in that returns no object.
  if (!host_.RegisteredFor(*familyTag, *typeTag)) {
    return Fail(error, where + ": no loaded plug-in registered " + family +
                           "/" + type + " (is its <plug> above?)");
  }
  HostObject* object = host_.CreateObject(*familyTag, *typeTag);
  if (!object) {
    return Fail(error, where + ": the plug-in created no " + family + "/" +
                           type + " object");
  }
  // Listed before its tags are read, so it stays in objects_ even when the block turns out to have
  // no <endo>.
  objects_.push_back(object);
  if (!host_.ReadObjectTags(object, stream)) {
    return Fail(error, where + ": the object block opened here has no <endo>");
  }
  // Comes last, so only an object whose whole block was read is reset.
  host_.ResetObject(object);
  return true;
}

// Gives the directive a stream of its own with just the items up to the next tag, so it cannot
// read into what follows. The tag must be in directives_, which LoadText checks: the [] lookup
// would add an empty entry for an unknown one.
AircraftRun::Action AircraftRun::ReadDirective(Tag tag, int line,
                                               TextStream& stream,
                                               std::string* error) {
  TextStream items(stream.SourceName(), stream.TakeItemsToNextTag(), line);
  items.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });
  Action action = directives_[tag](items, error);
  // An empty Action is the sign of failure, with the message left to the directive; one that has
  // nothing to do must still return something callable.
  if (!action) return {};
  if (!items.AtEnd()) {
    Fail(error, items.Where() + ": too many items for <" + TagText(tag) + ">");
    return {};
  }
  return action;
}

}  // namespace standin
