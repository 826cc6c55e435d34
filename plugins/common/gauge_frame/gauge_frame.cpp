// The gauge frame: bitmap, drawing and the steps around a click.
#include "gauge_frame.h"

#include <cstddef>
#include <cstring>

#include "abi/radio.h"
#include "frame/host_services.h"

namespace {

// Module-wide: one address from LoadBitmap in DLLInit to FreeBitmap in
// DLLKill, as the host requires.
BitmapRecord gaugeBitmap;
ObjectRef userVehicle;

void LoadGaugeBitmap() {
  const size_t length = std::strlen(kGauge.bitmapName);
  const size_t kept = length < sizeof gaugeBitmap.fileName - 1
                          ? length
                          : sizeof gaugeBitmap.fileName - 1;
  std::memcpy(gaugeBitmap.fileName, kGauge.bitmapName, kept);
  gaugeBitmap.fileName[kept] = '\0';
  // A bitmap the host cannot load goes unnoticed: the host draws nothing.
  host::LoadBitmap(&gaugeBitmap);
}

void FreeGaugeBitmap() { host::FreeBitmap(&gaugeBitmap); }

// The object handle is not used: every gauge of the type looks the same.
// The result means nothing to the host.
int GaugeDraw(HostObject* /*object*/, SurfaceRecord* surface) {
  ClearSurface(surface);
  host::DrawBitmap(surface, &gaugeBitmap, 0, 0, 0);
  // Black, the colour the clear left wherever the bitmap does not reach.
  host::FinishSurface(surface, PackColour(0, 0, 0));
  return 0;
}

// Every click tunes the radio, also one that changed no counter. y and the
// object handle are not used.
int GaugeClick(HostObject* /*object*/, GaugeArea* area, int x, int /*y*/,
               int kind) {
  host::GetUserVehicle(&userVehicle);
  kGauge.applyClick(area, x, kind);
  host::SetRadioValue(&userVehicle, kGauge.radioKind, radio::kUnit,
                      kGauge.radioValue());
  return 1;
}

}  // namespace

// A surface with no width or height has no pixels; a negative extent would
// make the product a huge or wrong size, so such a surface is left alone too.
void ClearSurface(SurfaceRecord* surface) {
  if (!surface->pixels || surface->firstExtent <= 0 ||
      surface->secondExtent <= 0) {
    return;
  }
  const size_t bytes = static_cast<size_t>(surface->firstExtent) *
                       static_cast<size_t>(surface->secondExtent) * 4;
  std::memset(surface->pixels, 0, bytes);
}

uint32_t PackColour(uint32_t first, uint32_t second, uint32_t third) {
  return ((first * 256) | second) * 256 | third;
}

PluginDescription GaugePlugin(const PluginIdentity& identity) {
  return {
      identity,
      kShortServiceTable,
      tags::kGauge,
      kGauge.type,
      sizeof(DataMessage),
      /*clearInstance=*/false,
      {{kObjectCreate, AsWord(FrameObjectCreate)},
       {kGaugeDraw, AsWord(GaugeDraw)},
       {kObjectDestroy, AsWord(FrameObjectDestroy)},
       {kGaugeClick, AsWord(GaugeClick)}},
      LoadGaugeBitmap,
      FreeGaugeBitmap,
  };
}
