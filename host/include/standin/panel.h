// The host's instrument panel: the bitmaps gauges load and the surfaces the
// host draws gauges into (panel.cpp); the bitmap services are in
// panel_services.cpp, drawing and clicking gauges in gauges.cpp.
//
// A pixel is one 32-bit word 0xAARRGGBB; in memory (little-endian) its bytes
// are blue, green, red, alpha. Images and surfaces run row by row from the
// top; a surface's first extent is its width, the second its height.
//
// Bitmaps: LoadBitmap decodes whatever image data the named file holds (PNG,
// BMP, binary PNM, ...) whatever its name, keyed by the address of the
// plug-in's BitmapRecord (the rest of that record is left as it was).
// DrawBitmap copies the image to the surface's top-left corner, clipped to
// the surface; pixels with alpha below 128 are left out and the rest are
// copied opaque. FinishSurface completes the surface: its colour is the
// transparent key, so each pixel of that colour becomes transparent (alpha
// 0) and every other pixel opaque.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/records.h"
#include "support/image_files.h"

namespace standin {

class StandInHost;

// A drawing surface the host owns: the record handed to GaugeDraw and the
// buffer it points at.
class Surface {
 public:
  Surface(int width, int height);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  SurfaceRecord* Record() { return &record_; }
  int Width() const { return record_.firstExtent; }
  int Height() const { return record_.secondExtent; }
  Image Snapshot() const;

 private:
  std::vector<uint32_t> pixels_;
  SurfaceRecord record_{};
};

class GaugePanel {
 public:
  // A gauge's surface when its plug-in loaded no usable bitmap.
  static constexpr int kFallbackSize = 100;

  struct Bitmap {
    std::string name;            // as the plug-in wrote it
    std::string path;            // where the host looked for it
    std::string plugin;          // the plug-in that loaded it
    std::optional<Image> image;  // none when missing or broken
    bool opaque = false;  // every pixel's alpha is 255: rows copy as they are
  };

  // Where LoadBitmap looks for relative names; "" follows the host's stream
  // folder (the aircraft definition's folder in a run).
  void SetFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& Folder() const { return folder_; }

  const std::map<const BitmapRecord*, Bitmap>& Bitmaps() const {
    return bitmaps_;
  }
  std::map<const BitmapRecord*, Bitmap>& MutableBitmaps() { return bitmaps_; }

  // The host's surface for a gauge object, or null before its first draw.
  Surface* SurfaceOf(const HostObject* object) const;
  Surface& AddSurface(const HostObject* object, int width, int height);

 private:
  std::string folder_;
  std::map<const BitmapRecord*, Bitmap> bitmaps_;
  std::map<const HostObject*, std::unique_ptr<Surface>> surfaces_;
};

}  // namespace standin
