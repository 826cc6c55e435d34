// The gauge frame shared by the tuning gauges.
//
// It loads the gauge's bitmap in DLLInit (before the type is registered) and
// frees it in DLLKill, draws that bitmap and nothing else, and wraps each
// click: fetch the user's aircraft, apply the gauge's click rule, tune the
// gauge's radio. A gauge supplies only what differs: its type tag, bitmap
// name, radio kind and click rule, in one `const GaugeDescription kGauge`,
// and its identity texts through GaugePlugin().
#pragma once

#include <cstdint>

#include "abi/records.h"
#include "abi/tags.h"
#include "frame/plugin.h"

struct GaugeDescription {
  Tag type;                // registered under the family "gage"
  const char* bitmapName;  // at most 63 characters
  int radioKind;           // tuned with unit 1
  // Steps the gauge's counters for a click of `kind` at x (pixels from the
  // gauge's left edge) on the area the host passed.
  void (*applyClick)(const GaugeArea* area, int x, int kind);
  // The frequency the counters stand for, as the radio takes it.
  float (*radioValue)();
};

extern const GaugeDescription kGauge;

// The plug-in description of a gauge with these identity texts: the frame's
// ObjectCreate and ObjectDestroy, GaugeDraw and GaugeClick, a 537-word
// table, one DataMessage as the (unused) instance record.
PluginDescription GaugePlugin(const PluginIdentity& identity);

// Zeroes the surface's whole buffer (first extent x second extent pixels of
// 4 bytes); a surface without a buffer, or with an extent of 0 or less, is
// left alone.
void ClearSurface(SurfaceRecord* surface);

// ((first * 256) | second) * 256 | third: first in bits 16-23, second in
// 8-15, third in 0-7. Components are 0 to 255 and are not masked.
uint32_t PackColour(uint32_t first, uint32_t second, uint32_t third);
