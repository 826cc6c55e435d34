// Gauges: drawing a gauge object on its surface, clicking it, and writing
// their pictures.
#include "standin/gauges.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "host_internals.h"
#include "standin/area_picture.h"
#include "standin/click_areas.h"
#include "standin/code_names.h"
#include "support/number_text.h"

namespace standin {

namespace {

// "COM 119.05": each radio the gauge's clicks tune, as it stands now.
std::string TunedText(StandInHost& host, const std::vector<RadioUnit>& radios) {
  std::string text;
  // A radio the aircraft has no entry for is left out. The unit is named only when it is not 1, as
  // in "COM 119.05  COM unit 2 121.5".
  for (const RadioUnit& radio : radios) {
    const auto& tuned = host.Aircraft().radios;
    const auto found = tuned.find({radio.kind, radio.unit});
    if (found == tuned.end()) continue;
    std::string name = RadioName(radio.kind);
    if (name.empty()) name = RadioText(radio.kind);
    if (radio.unit != 1) name += " unit " + std::to_string(radio.unit);
    if (!text.empty()) text += "  ";
    text += name + " " + ShortNumberText(found->second.active);
  }
  return text;
}

}  // namespace

int StandInHost::DrawGauge(HostObject* object, SurfaceRecord* surface) {
  LoadedPlugin* plugin = PluginOf(object);
  // 0 stands for no plug-in or no draw callback as well as for a callback that answered 0.
  if (!plugin) return 0;
  auto draw = plugin->Callback<GaugeDrawFn>(kGaugeDraw);
  if (!draw) return 0;
  int result = 0;
  CallAs(*plugin, "GaugeDraw", [&] { result = draw(object, surface); });
  return result;
}

Surface* StandInHost::GaugeSurface(HostObject* object) {
  // An existing surface keeps its size, even if the plug-in has loaded other bitmaps since. The
  // click probes rely on this: they add a surface of the target's size before they draw.
  if (Surface* surface = panel_.SurfaceOf(object)) return surface;
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin || !plugin->Callback<GaugeDrawFn>(kGaugeDraw)) return nullptr;
  int width = GaugePanel::kFallbackSize;
  int height = GaugePanel::kFallbackSize;
  // The size is that of the first bitmap of this plug-in that has an image; without one the
  // fallback size stands.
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
  // Null means there is nothing to draw on; the callback's own answer is dropped here.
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
  // The callback gets an area that is zero except for its width.
  GaugeArea area{};
  area.width = width;
  int result = 0;
  CallAs(*plugin, "GaugeClick",
         [&] { result = click(object, &area, x, y, kind); });
  return result;
}

HostObject* StandInHost::GaugeOfType(Tag type) {
  LoadedPlugin* plugin = RegisteredFor(tags::kGauge, type);
  if (!plugin) return nullptr;
  const auto found = objectsOf_.find(plugin);
  if (found == objectsOf_.end()) return nullptr;
  ObjectsOfPlugin& objects = found->second;
  // firstAlive only moves forward, so destroyed records are passed over once and not again on
  // later calls. With records 0 and 1 destroyed and 2 alive it stops at 2. This holds as long as a
  // destroyed record is never revived.
  while (objects.firstAlive < objects.records.size() &&
         objects.records[objects.firstAlive]->destroyed) {
    ++objects.firstAlive;
  }
  if (objects.firstAlive == objects.records.size()) return nullptr;
  return &objects.records[objects.firstAlive]->abi;
}

// Writes two pictures for each living gauge, the plain one and one with its click areas. It stops
// at the first file that cannot be written, and `written` then names those finished before it.
// Click areas that are not found cost only a warning and a caption.
bool RenderGauges(StandInHost& host, const std::string& folder,
                  std::vector<std::string>* written, std::string* error) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = "cannot create " + folder + ": " + failure.message();
    return false;
  }
  std::map<std::string, int> perType;
  // Shared by all gauges of this call, so two of the same library, type and size are probed once.
  ClickAreaCache cache;
  for (const auto& record : host.Objects()) {
    if (record->destroyed || record->isWorldObject) continue;
    Surface* surface = host.DrawGauge(&record->abi);
    if (!surface) continue;
    std::string type = "gauge";
    for (const auto& [pair, plugin] : host.Registrations()) {
      if (plugin == record->plugin) type = TagText(pair.second);
    }
    while (!type.empty() && type.back() == ' ') type.pop_back();
    // The cast matters because isalnum is undefined for negative values. No "-" is left in the
    // name, so a type cannot run into the "-2" and "-areas" endings added below.
    for (char& c : type) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    // Counted after the replacement, so types that become the same name still get files of their
    // own: "A+B" gives "A_B" and a later "A/B" gives "A_B-2".
    const int count = ++perType[type];
    const std::string stem =
        folder + "/" + type + (count > 1 ? "-" + std::to_string(count) : "");
    // Both files are made from this one snapshot, so the areas lie over the same drawing as the
    // plain picture shows.
    const Image picture = surface->Snapshot();
    if (!WritePngFile(stem + ".png", picture, error)) return false;
    written->push_back(stem + ".png");

    std::vector<ClickArea> areas;
    std::string caption;
    ProbeTarget target;
    // Stays as the reason when ProbeTargetOf answers false, since Find is not called then; a
    // failing Find puts its own reason here.
    std::string why = "its plug-in registered no type of the family gage";
    const ClickAreaMap* map = ProbeTargetOf(host, &record->abi, &target)
                                  ? cache.Find(target, &why)
                                  : nullptr;
    if (map) {
      areas = map->areas;
      // Areas that tune no radio leave the caption empty.
      caption = areas.empty() ? "no click areas" : TunedText(host, map->radios);
    } else {
      caption = "click areas not found";
      host.ReportWarning(
          ReportKind::kPluginLoad,
          "the click areas of " + type + " were not found: " + why);
    }
    const std::string areasPath = stem + "-areas.png";
    if (!WritePngFile(areasPath, DrawAreaPicture(picture, areas, caption),
                      error)) {
      return false;
    }
    written->push_back(areasPath);
  }
  return true;
}

}  // namespace standin
