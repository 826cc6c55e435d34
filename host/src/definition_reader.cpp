// Reading an aircraft definition: the set-up tags, object blocks, <when>
// and the directives each area of the host adds.
#include <optional>
#include <string>

#include "host_internals.h"
#include "standin/aircraft_run.h"
#include "standin/tag_text.h"

namespace standin {

namespace {

constexpr Tag kAircraftName = MakeTag("airc");
constexpr Tag kPlugin = MakeTag("plug");
constexpr Tag kObject = MakeTag("objt");
constexpr Tag kStep = MakeTag("step");
constexpr Tag kStop = MakeTag("stop");
constexpr Tag kWhen = MakeTag("when");

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

AircraftRun::AircraftRun(StandInHost& host, std::ostream& log)
    : host_(host), log_(log) {
  AddDataBusDirectives(*this);
  AddUserAircraftDirectives(*this);
  AddThrottleDirectives(*this);
  AddSceneDirectives(*this);
  AddPanelDirectives(*this);
}

void AircraftRun::AddDirective(Tag tag, Directive directive) {
  directives_[tag] = std::move(directive);
}

bool AircraftRun::Load(const std::string& path, std::string* error) {
  const std::optional<std::string> text = TextStream::ReadFile(path);
  if (!text) return Fail(error, "cannot read aircraft definition " + path);
  return LoadText(path, *text, FolderOf(path), error);
}

bool AircraftRun::LoadText(const std::string& sourceName,
                           const std::string& text, const std::string& folder,
                           std::string* error) {
  host_.SetStreamFolder(folder);
  TextStream stream(sourceName, text);
  if (!stream.Error().empty()) return Fail(error, stream.Error());
  stream.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });

  bool timed = false;
  double at = 0.0;
  while (!stream.AtEnd()) {
    const std::string where = stream.Where();
    const std::optional<Tag> tag = stream.NextTag();
    if (!tag) {
      return Fail(error, where +
                             ": expected a tag such as <plug> or <bgno>, "
                             "found \"" +
                             stream.Peek()->text + "\"");
    }
    const bool setUp = *tag == kAircraftName || *tag == kPlugin ||
                       *tag == kBeginBlock || *tag == kStep || *tag == kStop;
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
      if (!stream.ReadText(&name)) {
        return Fail(error, where + ": <plug> takes a module name");
      }
      if (!host_.Load(name)) {
        return Fail(error, where + ": cannot load plug-in \"" + name +
                               "\" from " + host_.ModulePath(name));
      }
    } else if (*tag == kBeginBlock) {
      if (!ReadObjectBlock(stream, error)) return false;
    } else if (*tag == kStep || *tag == kStop) {
      double seconds = 0;
      if (!stream.ReadDouble(&seconds) || !(seconds > 0)) {
        return Fail(error, where + ": <" + TagText(*tag) +
                               "> takes a number of seconds above 0");
      }
      (*tag == kStep ? stepSeconds_ : stopSeconds_) = seconds;
    } else if (*tag == kWhen) {
      double next = 0;
      if (!stream.ReadDouble(&next) || !(next >= at)) {
        return Fail(error, where +
                               ": <when> takes a time in seconds, "
                               "not earlier than the one before");
      }
      timed = true;
      at = next;
    } else if (directives_.count(*tag)) {
      if (timed) {
        events_.push_back({at, *tag, stream.TakeItemsToNextTag(), where});
      } else {
        TextStream items(where, stream.TakeItemsToNextTag());
        if (!RunDirective(*tag, items, error)) return false;
      }
    } else {
      return Fail(error, where + ": unknown directive <" + TagText(*tag) + ">");
    }
    if (!stream.Peek() || stream.Peek()->kind == StreamItem::Kind::kTag) {
      continue;
    }
    return Fail(error, stream.Where() + ": unexpected item \"" +
                           stream.Peek()->text + "\"");
  }
  return true;
}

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
  if (!familyTag || !typeTag || family.size() != 4 || type.size() != 4) {
    return Fail(error, where + ": family and type are four characters each");
  }
  if (!host_.RegisteredFor(*familyTag, *typeTag)) {
    return Fail(error, where + ": no loaded plug-in registered " + family +
                           "/" + type + " (is its <plug> above?)");
  }
  HostObject* object = host_.CreateObject(*familyTag, *typeTag);
  if (!object) {
    return Fail(error, where + ": the plug-in created no " + family + "/" +
                           type + " object");
  }
  objects_.push_back(object);
  host_.ReadObjectTags(object, stream);
  host_.ResetObject(object);
  return true;
}

bool AircraftRun::RunDirective(Tag tag, TextStream& items, std::string* error) {
  items.SetWarn([this](const std::string& t) { host_.ReportWarning(t); });
  if (!directives_[tag](items, error)) return false;
  if (!items.AtEnd()) {
    return Fail(error,
                items.Where() + ": too many items for <" + TagText(tag) + ">");
  }
  return true;
}

}  // namespace standin
