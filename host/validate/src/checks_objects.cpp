// Objects: ObjectCreate makes objects only for the pair the plug-in
// registered, and objects of that pair take their own tags safely.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "crash_guard.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"

namespace standin::validate {

namespace {

using standin::TagText;

// Calls the plug-in's ObjectCreate directly with six pairs of tags it did not register and expects
// no effect at all. Around each call it compares the handle word, the count of host allocations
// and the number of service calls, then joins whatever changed into one finding per pair.
void CheckForeignTags(const Target& target, const Settings& settings,
                      Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  if (!trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("has no ObjectCreate");
  }
  Tag family = 0, type = 0;
  if (!trial.Registered(&family, &type)) {
    // A plug-in with no registered type should refuse everything, so a made-up pair serves as the
    // base from which the foreign pairs are built.
    family = tags::kSubsystem;
    type = MakeTag("none");
  }
  const Tag otherFamily =
      family == tags::kGauge ? tags::kSubsystem : tags::kGauge;
  // The pairs go from near misses to nonsense: one tag right, the two swapped, zeros, a single bit
  // changed, and all ones. Flipping 0x20 in a byte that holds a letter changes its case, as 0x65
  // 'e' becomes 0x45 'E', which catches a comparison that ignores case.
  const std::pair<Tag, Tag> foreign[] = {
      {otherFamily, type},    {family, MakeTag("zzzz")}, {type, family}, {0, 0},
      {family, type ^ 0x20u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  auto create = trial.Plugin().Callback<ObjectCreateFn>(kObjectCreate);
  standin::StandInHost& host = trial.Host();
  for (const auto& pair : foreign) {
    const Tag f = pair.first;  // plain names, which lambdas may capture
    const Tag t = pair.second;
    HostObject marker{};
    HostObject* handle = &marker;
    const size_t allocations = host.Memory().AllocationCount();
    const size_t calls = host.Calls().size();
    trial.Step("ObjectCreate", [&] {
      host.CallAs(trial.Plugin(), "ObjectCreate",
                  [&] { create(f, t, &handle); });
    });
    std::vector<std::string> wrong;
    // The handle starts at a local marker and not at null, so a plug-in that writes null is caught
    // as well.
    if (handle != &marker) wrong.push_back("wrote the handle word");
    if (host.Memory().AllocationCount() != allocations) {
      wrong.push_back("allocated host memory");
    }
    if (host.Calls().size() != calls) {
      // The old count is the index of the first new call: with 12 calls before and 14 after, entry
      // 12 is quoted.
      wrong.push_back("called " + host.Calls()[calls].Text());
    }
    if (!wrong.empty()) {
      std::string text =
          "ObjectCreate(" + Quote(TagText(f)) + ", " + Quote(TagText(t)) + ")";
      // Three items read "a, b and c" and two read "a and b"; a single item gets only the leading
      // space.
      for (size_t i = 0; i < wrong.size(); ++i) {
        text += (i == 0                  ? " "
                 : i + 1 == wrong.size() ? " and "
                                         : ", ") +
                wrong[i];
      }
      findings.Fail(text);
    }
  }
}

const CheckInfo kForeignTagsCheck = {
    "foreign-tags",
    "ObjectCreate ignores every other pair of tags: no handle written, "
    "no memory taken, no service called",
    {"init"},
    &CheckForeignTags};

// The host cannot ask a plug-in which tags it reads, but a tag is a
// constant of its code: every four-character word of the library file, in
// either byte order (a string, or an immediate stored little-endian), is a
// candidate for its ReadTag to take or decline.
std::set<Tag> CandidateTags(const std::string& libraryPath) {
  std::ifstream file(libraryPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  auto inTag = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
  };
  std::set<Tag> candidates;
  size_t run = 0;  // tag characters ending at i
  for (size_t i = 0; i < bytes.size(); ++i) {
    run = inTag(bytes[i]) ? run + 1 : 0;
    if (run < 4) continue;
    Tag forward = 0, backward = 0;
    for (size_t k = 0; k < 4; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[i - 3 + k]);
      forward = forward << 8 | byte;
      backward = backward | static_cast<Tag>(byte) << (8 * k);
    }
    candidates.insert(forward);
    candidates.insert(backward);
  }
  // Blocks are the host's own; it never hands them to ReadTag.
  candidates.erase(standin::kBeginBlock);
  candidates.erase(standin::kEndBlock);
  return candidates;
}

// A plug-in that takes more is taking any tag; these are enough to try.
constexpr size_t kMostOwnTags = 16;

// The tags the plug-in's ReadTag takes, offered one by one with no items
// to an object made for the purpose.
std::vector<Tag> OwnTags(Trial& trial, Tag family, Tag type,
                         const std::set<Tag>& candidates) {
  standin::StandInHost& host = trial.Host();
  auto readTag = trial.Plugin().Callback<ReadTagFn>(kReadTag);
  HostObject* object = nullptr;
  trial.Step("ObjectCreate", [&] { object = host.CreateObject(family, type); });
  std::vector<Tag> own;
  if (!object) return own;
  NotePhase("finding its tags: each word of its library offered to ReadTag");
  trial.Step("ReadTag", [&] {
    host.CallAs(trial.Plugin(), "ReadTag", [&] {
      for (Tag tag : candidates) {
        standin::TextStream nothing("no items",
                                    std::vector<standin::StreamItem>{});
        if (readTag(object, &nothing, tag) && own.size() < kMostOwnTags) {
          own.push_back(tag);
        }
      }
    });
  });
  trial.Step("ObjectDestroy", [&] { host.DestroyObject(object); });
  return own;
}

// What each own tag is given in turn: its own form is among them, and so
// are no items, too many, and items of the wrong type.
struct TagItems {
  const char* what;
  std::string items;
};

std::vector<TagItems> ItemCases() {
  std::string many;
  for (int i = 0; i < 8; ++i) many += " 3 \"puff\" 2.5 kx9 -1";
  return {
      {"no items", ""},
      {"a whole number", "3"},
      {"a negative number", "-1"},
      {"the largest whole number", "2147483647"},
      {"a real number", "2.5"},
      {"a word", "kx9"},
      {"numbers in a string", "\"0,0.6,2.5\""},
      {"a data message", "\"getd\" \"gear\" \"int \" \"indx\""},
      {"empty strings", "\"\" \"\" \"\" \"\""},
      {"a string longer than any buffer", "\"" + std::string(300, 'x') + "\""},
      {"too many items", many},
  };
}

void CheckOwnTags(const Target& target, const Settings& settings,
                  Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  Tag family = 0, type = 0;
  if (!trial.Registered(&family, &type) || !trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("registers no object type to give tags to");
  }
  if (!trial.Implements(kReadTag)) {
    return findings.NotApplicable("reads no object tags (it has no ReadTag)");
  }
  const std::set<Tag> candidates = CandidateTags(target.path);
  const std::vector<Tag> own = OwnTags(trial, family, type, candidates);
  if (own.empty()) {
    return findings.NotApplicable("its ReadTag took none of the " +
                                  std::to_string(candidates.size()) +
                                  " four-character words of its library");
  }
  standin::StandInHost& host = trial.Host();
  std::string ownText;
  for (Tag tag : own) ownText += "<" + TagText(tag) + ">";

  // Blocks are placed in the case that took them by their serial numbers.
  struct Span {
    std::string what;
    size_t firstSerial;
  };
  std::vector<Span> spans;
  std::vector<std::string> overrunSeen;
  for (const TagItems& given : ItemCases()) {
    const std::string what = ownText + " given " + given.what;
    NotePhase(("own tags: " + what).c_str());
    spans.push_back({what, trial.AllocationCount() + 1});
    const size_t errorsBefore = trial.Errors().size();
    // Each tag twice over, as a definition may give it, so that a tag read
    // again replaces what it read before.
    std::string text;
    for (int round = 0; round < 2; ++round) {
      for (Tag tag : own)
        text += "<" + TagText(tag) + "> " + given.items + "\n";
    }
    HostObject* object = nullptr;
    trial.Step("ObjectCreate",
               [&] { object = host.CreateObject(family, type); });
    if (!object) continue;
    trial.Step("ReadTag", [&] { host.ReadObjectTags(object, text); });
    trial.Step("ObjectReset", [&] { host.ResetObject(object); });
    for (int frame = 0; frame < 2; ++frame) {
      trial.Step("ObjectTimeSlice", [&] { host.TimeSlice(object, 0.05f); });
    }
    trial.Step("ObjectDestroy", [&] { host.DestroyObject(object); });
    std::vector<StepError> errors;
    for (size_t i = errorsBefore; i < trial.Errors().size(); ++i) {
      // A refused request is the host's answer to a large count, which the
      // plug-in must take as it takes null.
      if (trial.Errors()[i].report != standin::ReportKind::kMemoryRefused) {
        errors.push_back(trial.Errors()[i]);
      }
    }
    FailEach(findings, errors, what + ": ");
    for (const auto& block : host.Memory().OverrunBlocks()) {
      const std::string found = standin::DescribeBlock(block);
      if (std::find(overrunSeen.begin(), overrunSeen.end(), found) !=
          overrunSeen.end()) {
        continue;
      }
      overrunSeen.push_back(found);
      findings.Fail(what + ": written past its end: " + found);
    }
  }
  trial.Kill();
  for (const standin::LiveBlock& block : trial.HeldBlocks()) {
    std::string during = "before the tags";
    for (const Span& span : spans) {
      if (block.serial >= span.firstSerial) during = span.what;
    }
    findings.Fail(during + ": still held after DLLKill: " +
                  standin::DescribeBlock(block));
  }
}

const CheckInfo kOwnTagsCheck = {
    "own-tags",
    "objects of its own type take its own tags with any items (its own "
    "form, none, too many, the wrong type, each twice) without a crash, "
    "host error, write past a block or memory held after DLLKill",
    {"time-slices", "service-slots", "object-memory", "kill-memory"},
    &CheckOwnTags};

}  // namespace

std::vector<CheckInfo> ObjectChecks() {
  return {kForeignTagsCheck, kOwnTagsCheck};
}

}  // namespace standin::validate
