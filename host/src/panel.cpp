// The instrument panel: bitmap services, the host's gauge surfaces, drawing
// and clicking gauges, the <clik> directive and rendering gauges to files.
#include "standin/panel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "service_install.h"
#include "standin/aircraft.h"
#include "standin/number_text.h"

namespace standin {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kColourBits = 0x00FFFFFFu;

std::string BitmapName(const BitmapRecord* bitmap) {
  return std::string(bitmap->fileName,
                     strnlen(bitmap->fileName, sizeof bitmap->fileName));
}

std::string HexColour(uint32_t colour) {
  std::ostringstream text;
  text << "0x" << std::hex << std::setw(6) << std::setfill('0') << colour;
  return text.str();
}

void LoadBitmap(BitmapRecord* bitmap) {
  const std::string name = BitmapName(bitmap);
  Host().RecordCall(slots::kLoadBitmap, "LoadBitmap(" + name + ")");
  auto& bitmaps = Host().Panel().MutableBitmaps();
  if (bitmaps.count(bitmap)) {
    Host().ReportWarning("LoadBitmap(" + name +
                         ") on a record already loaded, without FreeBitmap");
  }
  GaugePanel::Bitmap& entry = bitmaps[bitmap];
  entry.name = name;
  entry.path = Host().BitmapPath(name);
  entry.plugin = Host().CallingPlugin();
  std::string why;
  entry.image = ReadImageFile(entry.path, &why);
  if (!entry.image) {
    Host().ReportError("LoadBitmap(" + name + "): " + why +
                       "; the gauge will draw nothing");
  }
}

void DrawBitmap(SurfaceRecord* surface, BitmapRecord* bitmap, int a, int b,
                int c) {
  const std::string name = BitmapName(bitmap);
  Host().RecordCall(slots::kDrawBitmap,
                    "DrawBitmap(" + name + ", " + std::to_string(a) + ", " +
                        std::to_string(b) + ", " + std::to_string(c) + ")");
  const auto& bitmaps = Host().Panel().Bitmaps();
  auto found = bitmaps.find(bitmap);
  if (found == bitmaps.end()) {
    Host().ReportError("DrawBitmap(" + name +
                       ") with a record that LoadBitmap did not load");
    return;
  }
  // A bitmap that failed to load was reported then; it draws nothing.
  if (!found->second.image || !surface->pixels) return;
  const Image& image = *found->second.image;
  const int width = std::min(image.width, surface->firstExtent);
  const int height = std::min(image.height, surface->secondExtent);
  for (int y = 0; y < height; ++y) {
    uint32_t* row =
        surface->pixels + static_cast<size_t>(y) * surface->firstExtent;
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = image.At(x, y);
      if ((pixel >> 24) >= 128) row[x] = kOpaque | (pixel & kColourBits);
    }
  }
}

void FinishSurface(SurfaceRecord* surface, uint32_t colour) {
  Host().RecordCall(slots::kFinishSurface,
                    "FinishSurface(" + HexColour(colour) + ")");
  if (!surface->pixels) return;
  const size_t count = static_cast<size_t>(surface->firstExtent) *
                       static_cast<size_t>(surface->secondExtent);
  const uint32_t key = colour & kColourBits;
  for (size_t i = 0; i < count; ++i) {
    uint32_t& pixel = surface->pixels[i];
    pixel =
        (pixel & kColourBits) == key ? pixel & kColourBits : pixel | kOpaque;
  }
}

void FreeBitmap(BitmapRecord* bitmap) {
  const std::string name = BitmapName(bitmap);
  Host().RecordCall(slots::kFreeBitmap, "FreeBitmap(" + name + ")");
  if (Host().Panel().MutableBitmaps().erase(bitmap) == 0) {
    Host().ReportError("FreeBitmap(" + name +
                       ") with a record that is not loaded");
  }
}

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

void StandInHost::InstallPanelServices() {
  Install<slots::kLoadBitmap>(services_, &LoadBitmap);
  Install<slots::kDrawBitmap>(services_, &DrawBitmap);
  Install<slots::kFinishSurface>(services_, &FinishSurface);
  Install<slots::kFreeBitmap>(services_, &FreeBitmap);
}

std::string StandInHost::BitmapPath(const std::string& name) const {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path[0] == '/') return path;
  const std::string& folder =
      panel_.Folder().empty() ? streamFolder_ : panel_.Folder();
  return folder + "/" + path;
}

int StandInHost::DrawGauge(HostObject* object, SurfaceRecord* surface) {
  LoadedPlugin* plugin = PluginOf(object);
  if (!plugin) return 0;
  auto draw = plugin->Callback<GaugeDrawFn>(kGaugeDraw);
  if (!draw) return 0;
  int result = 0;
  CallInto(*plugin, [&] { result = draw(object, surface); });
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
  CallInto(*plugin, [&] { result = click(object, &area, x, y, kind); });
  return result;
}

void AddPanelDirectives(AircraftRun& run) {
  StandInHost& host = run.Host();
  // <clik> type x y kind: a click on the first gauge object of that type, x
  // and y in pixels from its surface's top-left corner.
  run.AddDirective(
      MakeTag("clik"), [&run, &host](TextStream& items, std::string* error) {
        std::string typeText;
        int x = 0, y = 0, kind = 0;
        const std::string where = items.Where();
        if (!items.ReadText(&typeText) || !items.ReadInt(&x) ||
            !items.ReadInt(&y) || !items.ReadInt(&kind)) {
          *error = where + ": <clik> takes a gauge type, x, y and a click kind";
          return false;
        }
        const auto type = TagFromText(typeText);
        HostObject* object = type ? GaugeObject(host, *type) : nullptr;
        if (!object) {
          *error = where + ": <clik> found no gage/" + typeText +
                   " object (is its object block above?)";
          return false;
        }
        const auto radiosBefore = host.Aircraft().radios;
        Surface* surface = host.GaugeSurface(object);
        run.Record({"(event)",
                    "click",
                    {{"gauge", typeText},
                     {"x", std::int64_t{x}},
                     {"y", std::int64_t{y}},
                     {"click", std::int64_t{kind}}},
                    "click " + typeText + " at (" + std::to_string(x) + ", " +
                        std::to_string(y) + ") kind " + std::to_string(kind)});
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
        return true;
      });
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
