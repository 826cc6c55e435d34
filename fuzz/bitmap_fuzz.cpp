// Gauge bitmaps: the input is the bitmap file of both tuning gauges. Each
// gauge plug-in loads it in DLLInit, draws its gauge on the host's surface
// and on a surface of its own size, takes clicks, and frees it in DLLKill.
// An image the host cannot decode is a clear error naming the file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/fuzz_session.h"

namespace {

// The host refuses images over its own pixel limit before decoding; images
// of more than 2^20 pixels are left out here as well, so that the fuzzer
// explores decoding rather than allocation within that limit.
constexpr long long kMostPixels = 1 << 20;

bool SmallEnough(const uint8_t* data, size_t size) {
  // A header this stb cannot read safely is the host's to refuse.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if ((size >= 2 && data[0] == 'P' && !standin::PnmHeaderNumbersFit(bytes)) ||
      standin::PngStartsWithAnEmptyDataChunk(bytes)) {
    return true;
  }
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height,
                             &channels)) {
    return true;  // the host's decoder rejects it
  }
  return static_cast<long long>(width) * height <= kMostPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  if (!SmallEnough(data, size)) return 0;
  Scratch::Get().WriteInput("bitmaps/KX9COM.pbm", data, size);
  const fs::path bitmap =
      Scratch::Get().WriteInput("bitmaps/KX9ADF.pbm", data, size);

  FuzzHost host;
  host->Panel().SetFolder(bitmap.parent_path().string());
  for (const char* name : {"voicedial", "ndbdial"}) {
    standin::LoadedPlugin& gauge = host.Load(name);
    HostObject* object = nullptr;
    for (const auto& [pair, owner] : host->Registrations()) {
      if (owner == &gauge) object = host->CreateObject(pair.first, pair.second);
    }
    if (!object) Fail(std::string("no gauge object from ") + name);
    host->DrawGauge(object);
    std::vector<uint32_t> pixels(31 * 17, 0x5A5A5A5Au);
    SurfaceRecord small{pixels.data(), 0, 31, 17};
    host->DrawGauge(object, &small);
    for (int x : {0, 60, 120, 180, 239}) host->ClickGauge(object, 240, x, 5, 1);
    host->DrawGauge(object);
    host->DestroyObject(object);
    host->Kill(gauge);
  }
  host.Check(ReportsOfKind({standin::ReportKind::kPluginFile}));
  return 0;
}
