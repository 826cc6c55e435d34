// Gauges: drawing a gauge object on its surface, clicking it, and writing
// their pictures.
#include "standin/gauges.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "host_internals.h"

namespace standin {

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

HostObject* StandInHost::GaugeOfType(Tag type) {
  LoadedPlugin* plugin = RegisteredFor(tags::kGauge, type);
  if (!plugin) return nullptr;
  const auto found = objectsOf_.find(plugin);
  if (found == objectsOf_.end()) return nullptr;
  ObjectsOfPlugin& objects = found->second;
  while (objects.firstAlive < objects.records.size() &&
         objects.records[objects.firstAlive]->destroyed) {
    ++objects.firstAlive;
  }
  if (objects.firstAlive == objects.records.size()) return nullptr;
  return &objects.records[objects.firstAlive]->abi;
}

bool RenderGauges(StandInHost& host, const std::string& folder,
                  std::vector<std::string>* written, std::string* error) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = "cannot create " + folder + ": " + failure.message();
    return false;
  }
  std::map<std::string, int> perType;
  for (const auto& record : host.Objects()) {
    if (record->destroyed || record->isWorldObject) continue;
    Surface* surface = host.DrawGauge(&record->abi);
    if (!surface) continue;
    std::string type = "gauge";
    for (const auto& [pair, plugin] : host.Registrations()) {
      if (plugin == record->plugin) type = TagText(pair.second);
    }
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    const int count = ++perType[type];
    const std::string path = folder + "/" + type +
                             (count > 1 ? "-" + std::to_string(count) : "") +
                             ".png";
    if (!WritePngFile(path, surface->Snapshot(), error)) return false;
    written->push_back(path);
  }
  return true;
}

}  // namespace standin
