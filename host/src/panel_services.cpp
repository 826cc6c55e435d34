// The bitmap services: loading, drawing and freeing the bitmaps gauges
// draw with, and finishing a gauge's surface.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_internals.h"

namespace standin {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kColourBits = 0x00FFFFFFu;

// Bitmaps are keyed by the address of the plug-in's record, not by name. The entry is made before
// decoding and stays when that fails, so DrawBitmap can tell a failed load from a record never
// loaded.
void LoadBitmap(BitmapRecord* bitmap) {
  const std::string name = BitmapName(bitmap);
  Internals().Record(slots::kLoadBitmap, "LoadBitmap", name);
  auto& bitmaps = Host().Panel().MutableBitmaps();
  if (bitmaps.count(bitmap)) {
    Host().ReportWarning(
        ReportKind::kPluginFile,
        "LoadBitmap(" + name +
            ") on a record already loaded, without FreeBitmap");
  }
  // A record already loaded gets its old entry back, and the new name, path, owner and image
  // replace what was there.
  GaugePanel::Bitmap& entry = bitmaps[bitmap];
  entry.name = name;
  entry.path = Host().BitmapPath(name);
  entry.plugin = Internals().CallingPlugin();
  std::string why;
  entry.image = ReadImageFile(entry.path, &why);
  if (!entry.image) {
    Host().ReportError(
        ReportKind::kPluginFile,
        "LoadBitmap(" + name + "): " + why + "; the gauge will draw nothing");
    return;
  }
  const std::vector<uint32_t>& pixels = entry.image->pixels;
  // Tested once at loading, so that DrawBitmap can copy whole rows of a bitmap without transparent
  // pixels.
  entry.opaque = std::all_of(pixels.begin(), pixels.end(), [](uint32_t pixel) {
    return pixel >> 24 == 0xFF;
  });
}

// Draws from the first pixel of the surface; the three integers go only into the recorded call.
void DrawBitmap(SurfaceRecord* surface, BitmapRecord* bitmap, int a, int b,
                int c) {
  Internals().Record(slots::kDrawBitmap, "DrawBitmap", bitmap, a, b, c);
  const auto& bitmaps = Host().Panel().Bitmaps();
  auto found = bitmaps.find(bitmap);
  if (found == bitmaps.end()) {
    Host().ReportError(ReportKind::kServiceArgument,
                       "DrawBitmap(" + BitmapName(bitmap) +
                           ") with a record that LoadBitmap did not load");
    return;
  }
  // A bitmap that failed to load was reported then; it draws nothing, as on
  // a surface without pixels.
  if (!found->second.image || !surface->pixels || surface->firstExtent <= 0 ||
      surface->secondExtent <= 0) {
    return;
  }
  const Image& image = *found->second.image;
  // Clips to the smaller extent each way: a 300 x 200 bitmap on a 256 x 256 surface draws 256 x
  // 200 pixels.
  const int width = std::min(image.width, surface->firstExtent);
  const int height = std::min(image.height, surface->secondExtent);
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = image.Row(y);
    uint32_t* to =
        surface->pixels + static_cast<size_t>(y) * surface->firstExtent;
    if (found->second.opaque) {
      std::copy_n(from, width, to);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // No blending: alpha 128 and up replaces the pixel and makes it opaque, less leaves it as it
      // was. So 0x80102030 is stored as 0xFF102030, and 0x7F102030 is skipped.
      if ((from[x] >> 24) >= 128) to[x] = kOpaque | (from[x] & kColourBits);
    }
  }
}

// Sets the alpha of the whole surface: pixels of the key colour become transparent, others opaque.
// The alpha of both the key and the pixel is ignored in the comparison. With colour 0x00FF00FF,
// 0xFFFF00FF becomes 0x00FF00FF and 0x00102030 becomes 0xFF102030.
void FinishSurface(SurfaceRecord* surface, uint32_t colour) {
  Internals().Record(slots::kFinishSurface, "FinishSurface", Hex(colour));
  if (!surface->pixels || surface->firstExtent <= 0 ||
      surface->secondExtent <= 0) {
    return;
  }
  const size_t count = static_cast<size_t>(surface->firstExtent) *
                       static_cast<size_t>(surface->secondExtent);
  const uint32_t key = colour & kColourBits;
  const auto finish = [key](uint32_t& pixel) {
    const uint32_t colourOnly = pixel & kColourBits;
    pixel = colourOnly == key ? colourOnly : colourOnly | kOpaque;
  };
  // In blocks of a fixed size the compiler turns the loop into vector
  // instructions, four pixels at a time, even at -O2; this is the cost of
  // drawing a gauge.
  constexpr size_t kBlock = 16;
  uint32_t* pixels = surface->pixels;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (size_t j = i; j < i + kBlock; ++j) finish(pixels[j]);
  }
  // The rest that fills no block: of 100 pixels, 96 go in six blocks and 4 here.
  for (; i < count; ++i) finish(pixels[i]);
}

// Drops the host's entry with its decoded image; a second free of the same record finds none and
// is reported.
void FreeBitmap(BitmapRecord* bitmap) {
  const std::string name = BitmapName(bitmap);
  Internals().Record(slots::kFreeBitmap, "FreeBitmap", name);
  if (Host().Panel().MutableBitmaps().erase(bitmap) == 0) {
    Host().ReportError(
        ReportKind::kServiceArgument,
        "FreeBitmap(" + name + ") with a record that is not loaded");
  }
}

}  // namespace

// Has to run after InstallCoreServices, whose traps would otherwise overwrite these slots.
void StandInHost::InstallPanelServices() {
  Install<slots::kLoadBitmap, &LoadBitmap>(services_);
  Install<slots::kDrawBitmap, &DrawBitmap>(services_);
  Install<slots::kFinishSurface, &FinishSurface>(services_);
  Install<slots::kFreeBitmap, &FreeBitmap>(services_);
}

// Turns backslashes into slashes and puts relative names under the panel's folder, or under
// streamFolder_ when the panel has none: "art\dial.bmp" with folder "/p" gives "/p/art/dial.bmp".
std::string StandInHost::BitmapPath(const std::string& name) const {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Tested after the conversion, so a name that began with a backslash counts as absolute too.
  if (!path.empty() && path[0] == '/') return path;
  const std::string& folder =
      panel_.Folder().empty() ? streamFolder_ : panel_.Folder();
  return folder + "/" + path;
}

}  // namespace standin
