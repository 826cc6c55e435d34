// The panel's state: the host's drawing surfaces and the bitmaps gauges
// loaded; and rendering every gauge to an image file.
#include "standin/panel.h"

#include <cctype>
#include <filesystem>

#include "standin/host.h"
#include "standin/tag_text.h"

namespace standin {

Surface::Surface(int width, int height)
    : pixels_(static_cast<size_t>(width) * height) {
  record_.pixels = pixels_.empty() ? nullptr : pixels_.data();
  record_.firstExtent = width;
  record_.secondExtent = height;
}

Image Surface::Snapshot() const {
  return {record_.firstExtent, record_.secondExtent, pixels_};
}

Surface* GaugePanel::SurfaceOf(const HostObject* object) const {
  auto found = surfaces_.find(object);
  return found == surfaces_.end() ? nullptr : found->second.get();
}

Surface& GaugePanel::AddSurface(const HostObject* object, int width,
                                int height) {
  auto& surface = surfaces_[object];
  surface = std::make_unique<Surface>(width, height);
  return *surface;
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
