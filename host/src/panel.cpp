// The panel's state: the host's drawing surfaces and the bitmaps gauges
// loaded.
#include "standin/panel.h"

namespace standin {

Surface::Surface(int width, int height)
    : pixels_(static_cast<size_t>(width) * height) {
  // The record points into pixels_, so that vector must not be resized later. Without pixels the
  // pointer is null, which the drawing services test for.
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
  // A second call for the same object destroys its earlier surface, and references to that one end
  // there.
  auto& surface = surfaces_[object];
  surface = std::make_unique<Surface>(width, height);
  return *surface;
}
}  // namespace standin
