// Objects: ObjectCreate makes objects only for the pair the plug-in
// registered.
#include <string>
#include <utility>
#include <vector>

#include "check_support.h"
#include "check_topics.h"
#include "standin/tag_text.h"

namespace standin::validate {

namespace {

using standin::TagText;

void CheckForeignTags(const Target& target, const Settings& settings,
                      Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  if (!trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("has no ObjectCreate");
  }
  Tag family = 0, type = 0;
  if (!trial.Registered(&family, &type)) {
    family = tags::kSubsystem;
    type = MakeTag("none");
  }
  const Tag otherFamily =
      family == tags::kGauge ? tags::kSubsystem : tags::kGauge;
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
    if (handle != &marker) wrong.push_back("wrote the handle word");
    if (host.Memory().AllocationCount() != allocations) {
      wrong.push_back("allocated host memory");
    }
    if (host.Calls().size() != calls) {
      wrong.push_back("called " + host.Calls()[calls].Text());
    }
    if (!wrong.empty()) {
      std::string text =
          "ObjectCreate(" + Quote(TagText(f)) + ", " + Quote(TagText(t)) + ")";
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

}  // namespace

std::vector<CheckInfo> ObjectChecks() { return {kForeignTagsCheck}; }

}  // namespace standin::validate
