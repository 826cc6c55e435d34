// <clik> type x y kind: a click on the first gauge object of that type, x
// and y in pixels from its surface's top-left corner; once the aircraft has
// loaded, a click outside the gauge's picture is warned about. The run's
// summary counts the clicks outside the picture and those after which no
// radio or datum had changed.
#include <map>
#include <memory>
#include <string>

#include "directives.h"
#include "standin/code_names.h"
#include "standin/tag_text.h"
#include "support/number_text.h"

namespace standin {

namespace {

// Whether a click left every datum of the bus as it was.
bool SameDatums(const std::map<std::pair<Tag, Tag>, Datum>& before,
                const std::map<std::pair<Tag, Tag>, Datum>& after) {
  if (before.size() != after.size()) return false;
  for (auto a = before.begin(), b = after.begin(); a != before.end();
       ++a, ++b) {
    if (a->first != b->first || a->second.isReal != b->second.isReal ||
        a->second.intValue != b->second.intValue ||
        !(a->second.realValue == b->second.realValue)) {
      return false;
    }
  }
  return true;
}

// SetRadioValue takes a float: its own digits.
std::string RadioText(double value) {
  return NumberText(static_cast<float>(value));
}

}  // namespace

void AddPanelDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // The frame in which each gauge object last drew for a click.
  auto drawnInFrame = std::make_shared<std::map<const HostObject*, int>>();
  run.AddDirective(
      MakeTag("clik"),
      [&run, &host, drawnInFrame](TextStream& items) -> AircraftRun::Reading {
        std::string typeText;
        int x = 0, y = 0, kind = 0;
        const SourcePlace where = items.Place();
        if (!items.ReadText(&typeText) || !items.ReadInt(&x) ||
            !items.ReadInt(&y) || !items.ReadInt(&kind)) {
          return Refuse(run, where,
                        "<clik> takes a gauge type, x, y and a click kind");
        }
        const auto type = TagFromText(typeText);
        HostObject* object = type ? host.GaugeOfType(*type) : nullptr;
        if (!object) {
          // A refused block of this gauge has been reported.
          if (type && run.ObjectBlockRefused(MakeTag("gage"), *type)) {
            return {[] {}};
          }
          return Refuse(run, where,
                        "<clik> found no gage/" + typeText +
                            " object (is its object block above?)");
        }
        auto check = [&run, &host, object, typeText, x, y, where] {
          const Surface* surface = host.GaugeSurface(object);
          if (!surface || (x >= 0 && y >= 0 && x < surface->Width() &&
                           y < surface->Height())) {
            return;
          }
          run.DefinitionWarning(
              where, "<clik> at (" + std::to_string(x) + ", " +
                         std::to_string(y) + ") is outside the " + typeText +
                         " gauge (" + std::to_string(surface->Width()) + " x " +
                         std::to_string(surface->Height()) + " pixels)");
        };
        auto click = [&run, &host, drawnInFrame, object, typeText, x, y, kind] {
          const auto radiosBefore = host.Aircraft().radios;
          const auto datumsBefore = host.Bus().Datums();
          Surface* surface = host.GaugeSurface(object);
          // A click lands on the picture the pilot sees. Without a drawing
          // every frame the gauge draws it now, once a frame like a panel,
          // however many clicks the frame has.
          int& drawn = (*drawnInFrame)[object];
          if (!run.DrawsGaugesEveryFrame() && drawn != run.Frame()) {
            drawn = run.Frame();
            host.DrawGauge(object);
          }
          run.Record({"(event)",
                      RunEventKind::kClick,
                      {{"gauge", typeText},
                       {"x", std::int64_t{x}},
                       {"y", std::int64_t{y}},
                       {"click", std::int64_t{kind}}},
                      ClickText(kind) + " on " + typeText + " at (" +
                          std::to_string(x) + ", " + std::to_string(y) + ")"});
          host.ClickGauge(object, surface ? surface->Width() : 0, x, y, kind);
          const std::string what = ClickText(kind) + " on " + typeText +
                                   " at (" + std::to_string(x) + ", " +
                                   std::to_string(y) + ")";
          const bool inside = surface && x >= 0 && y >= 0 &&
                              x < surface->Width() && y < surface->Height();
          bool changed = !SameDatums(datumsBefore, host.Bus().Datums());
          for (const auto& [key, radio] : host.Aircraft().radios) {
            auto before = radiosBefore.find(key);
            if (before != radiosBefore.end() &&
                before->second.active == radio.active) {
              continue;
            }
            changed = true;
            run.Record(
                {host.PluginOf(object)->name,
                 RunEventKind::kRadioTuned,
                 {{"radio", std::int64_t{key.first}}, {"active", radio.active}},
                 RadioText(key.first) + " tuned to " +
                     RadioText(radio.active)});
          }
          if (surface && !inside) {
            run.NoteIdleInput(AircraftRun::IdleInput::kClickOutside, what);
          } else if (!changed) {
            run.NoteIdleInput(AircraftRun::IdleInput::kClickIgnored, what);
          }
        };
        return {click, check};
      });
}

}  // namespace standin
