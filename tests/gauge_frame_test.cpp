// The gauge frame both tuning gauges share: their bitmap's life, drawing,
// and the host's handling of missing or broken artwork.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "support/gauges.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

// One row for each gauge plug-in: the name given to the host to open it, the type its objects are
// created under, and the artwork file it must ask for.
struct Gauge {
  const char* name;  // the plug-in
  Tag type;
  const char* bitmap;
};

const Gauge kGauges[] = {
    {"voicedial", MakeTag("gcom"), "KX9COM.pbm"},
    {"ndbdial", MakeTag("gadf"), "KX9ADF.pbm"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Gauge;
// without it a failure would print the row as raw bytes.
void PrintTo(const Gauge& gauge, std::ostream* out) { *out << gauge.name; }

// Non-zero, so a pixel nobody wrote can be told from one cleared to 0.
constexpr uint32_t kGarbage = 0x5A5A5A5Au;

class GaugeFrameTest : public GaugeTest,
                       public ::testing::WithParamInterface<Gauge> {
 protected:
  HostObject* CreateGauge() {
    HostObject* gauge = host.CreateObject(tags::kGauge, GetParam().type);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return one. A null gauge therefore still reaches the caller.
    EXPECT_NE(gauge, nullptr);
    return gauge;
  }
};

TEST_P(GaugeFrameTest, BitmapIsNamedAndLoadedBeforeTheTypeAndFreedInKill) {
  standin::LoadedPlugin* plugin = host.Open(GetParam().name);
  ASSERT_NE(plugin, nullptr);
  host.InitPrivate(*plugin);
  // The record is emptied between InitPrivate and Init, so the slots compared below are those of
  // Init alone, in order and with no extra call.
  host.ClearCalls();
  EXPECT_EQ(host.Init(*plugin), 1);
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kLoadBitmap, slots::kRegisterObjectType}));
  ASSERT_EQ(host.Panel().Bitmaps().size(), 1u);
  // Both names refer into the panel's own container, which Kill empties, so neither may be used
  // after that call. The size check above keeps the dereference of begin() valid.
  const auto& [record, bitmap] = *host.Panel().Bitmaps().begin();
  EXPECT_EQ(bitmap.name, GetParam().bitmap);
  EXPECT_EQ(bitmap.path, kArtworkFolder + "/" + GetParam().bitmap);
  ASSERT_TRUE(bitmap.image.has_value());
  EXPECT_EQ(bitmap.image->pixels, Artwork(GetParam().bitmap).pixels);

  // Objects come and go; the bitmap stays until DLLKill frees that record.
  host.DestroyObject(CreateGauge());
  EXPECT_EQ(host.Panel().Bitmaps().count(record), 1u);
  host.ClearCalls();
  host.Kill(*plugin);
  EXPECT_EQ(CalledSlots(), (std::vector<int>{slots::kFreeBitmap}));
  EXPECT_TRUE(host.Panel().Bitmaps().empty());
}

TEST_P(GaugeFrameTest, DrawClearsTheWholeSurfaceThenDrawsTheBitmapAndFinishes) {
  Load(GetParam().name);
  HostObject* gauge = CreateGauge();
  const standin::Image artwork = Artwork(GetParam().bitmap);
  ASSERT_FALSE(artwork.pixels.empty());

  // Larger than the bitmap, full of garbage, with guard words past its end.
  const int width = artwork.width + 13;
  // The margins differ, 13 one way and 7 the other, so mixing up the two extents would not pass
  // unnoticed.
  const int height = artwork.height + 7;
  // The cast comes first so that the product is computed as size_t, not int.
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint32_t> buffer(count + 8, kGarbage);
  SurfaceRecord surface{};
  surface.pixels = buffer.data();
  surface.firstExtent = width;
  surface.secondExtent = height;

  // Taken after the gauge exists, so the equality below means that drawing itself allocates no
  // host memory.
  const size_t allocations = host.Memory().AllocationCount();
  host.ClearCalls();
  host.DrawGauge(gauge, &surface);
  EXPECT_EQ(CallTexts(),
            (std::vector<std::string>{
                "DrawBitmap(" + std::string(GetParam().bitmap) + ", 0, 0, 0)",
                "FinishSurface(0x000000)"}));
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kDrawBitmap, slots::kFinishSurface}));
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);

  // The bitmap where it reaches, cleared black (left transparent by the
  // finish) everywhere else: the clear came before the draw.
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t expected =
          x < artwork.width && y < artwork.height ? artwork.At(x, y) : 0u;
      // Rows are stored one after another, each width words long. The comparison adds 0 or 1,
      // giving one total instead of a failure for each bad pixel.
      wrong += buffer[static_cast<size_t>(y) * width + x] != expected;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that are neither artwork nor cleared";
  for (size_t i = count; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kGarbage) << "cleared past the surface";
  }
}

TEST_P(GaugeFrameTest, SurfaceWithoutPixelsStillDrawsAndFinishes) {
  Load(GetParam().name);
  HostObject* gauge = CreateGauge();
  SurfaceRecord surface{};
  surface.pixels = nullptr;
  // Both extents are non-zero, so a clear that looked only at the size would write through the
  // null pointer.
  surface.firstExtent = 240;
  surface.secondExtent = 96;
  host.ClearCalls();
  host.DrawGauge(gauge, &surface);
  EXPECT_EQ(CalledSlots(),
            (std::vector<int>{slots::kDrawBitmap, slots::kFinishSurface}));
}

TEST_P(GaugeFrameTest, MissingOrBrokenBitmapIsAClearErrorAndDrawsNothing) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  for (const char* content : {"", "P6 not really an image"}) {
    SCOPED_TRACE(*content ? "broken file" : "missing file");
    // A new host for each case, so that the single error counted below belongs to this case.
    standin::StandInHost fresh(ModuleFolder());
    // Set before Init, because Init is where the gauge loads its bitmap.
    fresh.Panel().SetFolder(folder);
    const std::string path = folder + "/" + GetParam().bitmap;
    // Empty content means that no file is written at all. Otherwise the temporary stream closes at
    // the end of the statement, so the content is on disk before the plug-in loads it.
    if (*content) std::ofstream(path, std::ios::binary) << content;

    standin::LoadedPlugin* plugin = fresh.Open(GetParam().name);
    ASSERT_NE(plugin, nullptr);
    fresh.InitPrivate(*plugin);
    // A bitmap that fails to load does not fail Init: it still returns 1 and the type is still
    // registered.
    EXPECT_EQ(fresh.Init(*plugin), 1);
    ASSERT_EQ(fresh.Errors().size(), 1u);
    const std::string& error = fresh.Errors()[0];
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(*content ? "no image data" : "cannot open"),
              std::string::npos)
        << error;
    EXPECT_NE(fresh.RegisteredFor(tags::kGauge, GetParam().type), nullptr);

    HostObject* gauge = fresh.CreateObject(tags::kGauge, GetParam().type);
    std::vector<uint32_t> buffer(64 * 32, kGarbage);
    SurfaceRecord surface{};
    surface.pixels = buffer.data();
    surface.firstExtent = 64;
    surface.secondExtent = 32;
    fresh.DrawGauge(gauge, &surface);
    // All zeros instead of garbage: the clear ran although there was no image to draw.
    EXPECT_EQ(buffer, std::vector<uint32_t>(buffer.size(), 0u));

    fresh.DestroyObject(gauge);
    fresh.Kill(*plugin);
    // Still the one error from loading: drawing, destroying and killing without an image must add
    // none.
    EXPECT_EQ(fresh.Errors().size(), 1u) << fresh.Errors().back();
    EXPECT_TRUE(fresh.Panel().Bitmaps().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Gauges, GaugeFrameTest, ::testing::ValuesIn(kGauges),
                         ByName());

}  // namespace
}  // namespace testing_support
