// Gauges: drawing a gauge object on its surface, clicking it, and the <clik>
// directive.
#include <map>
#include <memory>

#include "host_internals.h"
#include "standin/aircraft_run.h"
#include "standin/number_text.h"

namespace standin {

namespace {

// The first object alive of the plug-in that registered "gage" and type.
HostObject* GaugeObject(StandInHost& host, Tag type) {
  LoadedPlugin* plugin = host.RegisteredFor(tags::kGauge, type);
  if (!plugin) return nullptr;
  for (const auto& record : host.Objects()) {
    if (record->plugin == plugin && !record->destroyed &&
        !record->isWorldObject) {
      return &record->abi;
    }
  }
  return nullptr;
}

// SetRadioValue takes a float: its own digits.
std::string RadioText(double value) {
  return NumberText(static_cast<float>(value));
}

}  // namespace
int StandInHost::DrawGauge(HostObject* object, SurfaceRecord* surface) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return 0;
  auto draw = plugin->Callback<GaugeDrawFn>(kGaugeDraw);
  if (!draw) return 0;
  int result = 0;
  CallAs(*plugin, "GaugeDraw", [&] { result = draw(object, surface); });
  return result;
}

Surface* StandInHost::GaugeSurface(HostObject* object) {
  if (Surface* surface = panel_.SurfaceOf(object)) return surface;
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin || !plugin->Callback<GaugeDrawFn>(kGaugeDraw)) return nullptr;
  int width = GaugePanel::kFallbackSize;
  int height = GaugePanel::kFallbackSize;
  for (const auto& [record, bitmap] : panel_.Bitmaps()) {
    if (bitmap.plugin == plugin->name && bitmap.image) {
      width = bitmap.image->width;
      height = bitmap.image->height;
      break;
    }
  }
  return &panel_.AddSurface(object, width, height);
}

Surface* StandInHost::DrawGauge(HostObject* object) {
  Surface* surface = GaugeSurface(object);
  if (surface) DrawGauge(object, surface->Record());
  return surface;
}

int StandInHost::ClickGauge(HostObject* object, int width, int x, int y,
                            int kind) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return 0;
  auto click = plugin->Callback<GaugeClickFn>(kGaugeClick);
  if (!click) return 0;
  GaugeArea area{};
  area.width = width;
  int result = 0;
  CallAs(*plugin, "GaugeClick",
         [&] { result = click(object, &area, x, y, kind); });
  return result;
}

void AddPanelDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // The frame in which each gauge object last drew for a click.
  auto drawnInFrame = std::make_shared<std::map<const HostObject*, int>>();
  // <clik> type x y kind: a click on the first gauge object of that type, x
  // and y in pixels from its surface's top-left corner.
  run.AddDirective(
      MakeTag("clik"),
      [&run, &host, drawnInFrame](TextStream& items,
                                  std::string* error) -> AircraftRun::Action {
        std::string typeText;
        int x = 0, y = 0, kind = 0;
        const std::string where = items.Where();
        if (!items.ReadText(&typeText) || !items.ReadInt(&x) ||
            !items.ReadInt(&y) || !items.ReadInt(&kind)) {
          *error = where + ": <clik> takes a gauge type, x, y and a click kind";
          return {};
        }
        const auto type = TagFromText(typeText);
        HostObject* object = type ? GaugeObject(host, *type) : nullptr;
        if (!object) {
          *error = where + ": <clik> found no gage/" + typeText +
                   " object (is its object block above?)";
          return {};
        }
        return [&run, &host, drawnInFrame, object, typeText, x, y, kind] {
          const auto radiosBefore = host.Aircraft().radios;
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
                      "click",
                      {{"gauge", typeText},
                       {"x", std::int64_t{x}},
                       {"y", std::int64_t{y}},
                       {"click", std::int64_t{kind}}},
                      "click " + typeText + " at (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") kind " +
                          std::to_string(kind)});
          host.ClickGauge(object, surface ? surface->Width() : 0, x, y, kind);
          for (const auto& [key, radio] : host.Aircraft().radios) {
            auto before = radiosBefore.find(key);
            if (before != radiosBefore.end() &&
                before->second.active == radio.active) {
              continue;
            }
            run.Record(
                {host.PluginOf(object)->name,
                 "radio-tuned",
                 {{"radio", std::int64_t{key.first}}, {"active", radio.active}},
                 "radio " + std::to_string(key.first) + " tuned to " +
                     RadioText(radio.active)});
          }
        };
      });
}

}  // namespace standin
