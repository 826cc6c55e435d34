// The stand-in host's panel: image files, the bitmap services, clicks in a
// run and gauges rendered to PNG.
#include "standin/panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "abi/radio.h"
#include "abi/service_table.h"
#include "definition/aircraft_run.h"
#include "standin/gauges.h"
#include "support/definition_faults.h"
#include "support/gauges.h"
#include "support/scratch_folder.h"
#include "support/services.h"

namespace testing_support {
namespace {

// Shifts out the lowest byte first, and the cast to char keeps just the low eight bits: Le(2835,
// 4) gives 13 0B 00 00 in hex. Pass at most 4 for bytes, because shifting a 32-bit value by 32 or
// more is undefined.
std::string Le(uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
  return text;
}

// A 2 x 2 24-bit BMP: rows bottom to top, blue green red, padded to 4 bytes.
std::string TwoByTwoBmp() {
  // The explicit lengths are needed because the pixel data holds zero bytes, and building a string
  // from the bare literal would stop at the first one. Two pixels take 6 bytes, so 2 bytes of
  // padding bring a row to 8 and the two rows to 16.
  const std::string rows = std::string(
                               "\x00\x00\xFF"
                               "\x00\xFF\x00",
                               6) +
                           std::string(2, '\0') +  // bottom: red, green
                           std::string(
                               "\xFF\x00\x00"
                               "\xFF\xFF\xFF",
                               6) +
                           std::string(2, '\0');  // top: blue, white
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header, so the
  // size field says 54 + 16 = 70. A field of the wrong width would shift everything after it.
  return "BM" + Le(54 + rows.size(), 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) +
         Le(2, 4) + Le(2, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) +
         Le(rows.size(), 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4) +
         rows;
}

class PanelTest : public HostTest {};

TEST_F(PanelTest, ImageFilesAreDecodedByTheirContentWhateverTheirName) {
  const ScratchFolder scratch;
  // The middle pixel has alpha 0 but still a colour, so the round trip through PNG fails if the
  // writer or the reader drops the colour of transparent pixels.
  const standin::Image withAlpha{3, 1, {0xFF102030u, 0x00405060u, 0x80FFEEDDu}};
  std::string error;
  ASSERT_TRUE(
      standin::WritePngFile(scratch.PathTo("png.pbm"), withAlpha, &error))
      << error;
  scratch.Write("bmp.png", TwoByTwoBmp());
  // The length is the 21 characters of header text, comment line included, plus two pixels of 3
  // bytes.
  scratch.Write(
      "ppm.bmp",
      std::string("P6\n# comment\n2 1\n255\n\x01\x02\x03\xFA\xFB\xFC", 21 + 6));
  // Here the header fields are parted by spaces on one line: 11 characters, then one grey byte for
  // each of the two pixels.
  scratch.Write("pgm.txt", std::string("P5 2 1 255 \x10\xF0", 13));

  // Pixels are 0xAARRGGBB with the top row first. The BMP's rows therefore come back in the
  // opposite order to the file, formats without alpha read as 0xFF, and a grey byte fills three
  // channels: 0x10 becomes 0xFF101010.
  const std::pair<const char*, standin::Image> cases[] = {
      {"png.pbm", withAlpha},
      {"bmp.png", {2, 2, {0xFF0000FFu, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u}}},
      {"ppm.bmp", {2, 1, {0xFF010203u, 0xFFFAFBFCu}}},
      {"pgm.txt", {2, 1, {0xFF101010u, 0xFFF0F0F0u}}},
  };
  for (const auto& [name, expected] : cases) {
    const auto image = standin::ReadImageFile(scratch.PathTo(name), &error);
    // Must be an ASSERT: the lines below dereference the image.
    ASSERT_TRUE(image.has_value()) << name << ": " << error;
    EXPECT_EQ(image->width, expected.width) << name;
    EXPECT_EQ(image->height, expected.height) << name;
    EXPECT_EQ(image->pixels, expected.pixels) << name;
  }
}

TEST_F(PanelTest, DrawBitmapClipsSkipsSeeThroughPixelsAndFinishKeysItsColour) {
  const ScratchFolder scratch;
  constexpr uint32_t kKey = 0x123456u;
  // 4 x 2: opaque red, see-through green, half-opaque blue (copied), then
  // opaque white, the key colour and black; the last column is yellow.
  constexpr uint32_t kYellow = 0xFFFFFF00u;
  // The alphas 0x7F and 0x80 sit on either side of the limit: the first pixel is skipped and the
  // second is drawn.
  const standin::Image art{
      4,
      2,
      {0xFFFF0000u, 0x7F00FF00u, 0x800000FFu, kYellow, 0xFFFFFFFFu,
       0xFF000000u | kKey, 0xFF000000u, kYellow}};
  std::string error;
  ASSERT_TRUE(standin::WritePngFile(scratch.PathTo("art.png"), art, &error));
  // The record below holds a bare file name, so the folder has to be set before the bitmap is
  // loaded.
  host.Panel().SetFolder(scratch.Path().string());

  BitmapRecord bitmap{};
  std::snprintf(bitmap.fileName, sizeof bitmap.fileName, "art.png");
  Service<slots::kLoadBitmap>(host)(&bitmap);
  ASSERT_TRUE(host.Errors().empty()) << host.Errors().front();

  // 3 wide and 3 high: the bitmap's last column and the surface's last row
  // lie outside the other.
  constexpr uint32_t kOld = 0x77777777u;
  std::vector<uint32_t> pixels(9, kOld);
  SurfaceRecord surface{};
  surface.pixels = pixels.data();
  surface.firstExtent = 3;
  surface.secondExtent = 3;
  Service<slots::kDrawBitmap>(host)(&surface, &bitmap, 0, 0, 0);
  // The half-opaque blue arrives as 0xFF0000FF, copied with full alpha and not blended. The
  // skipped green and the third row keep the old value.
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFFFF0000u, kOld, 0xFF0000FFu,
                                           0xFFFFFFFFu, 0xFF000000u | kKey,
                                           0xFF000000u, kOld, kOld, kOld}));
  // Finishing sets alpha to 0xFF except where the colour, alpha ignored, equals the key; there
  // alpha becomes 0. So 0x77777777 turns into 0xFF777777, and 0xFF123456 into 0x00123456.
  Service<slots::kFinishSurface>(host)(&surface, kKey);
  EXPECT_EQ(pixels,
            (std::vector<uint32_t>{0xFFFF0000u, 0xFF777777u, 0xFF0000FFu,
                                   0xFFFFFFFFu, kKey, 0xFF000000u, 0xFF777777u,
                                   0xFF777777u, 0xFF777777u}));

  Service<slots::kFreeBitmap>(host)(&bitmap);
  EXPECT_TRUE(host.Panel().Bitmaps().empty());
  EXPECT_TRUE(host.Errors().empty());
  // Drawing or freeing a record that is not loaded is the plug-in's fault.
  Service<slots::kDrawBitmap>(host)(&surface, &bitmap, 0, 0, 0);
  // The record keeps its file name after being freed, which is how both messages can still name
  // art.png.
  Service<slots::kFreeBitmap>(host)(&bitmap);
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_NE(host.Errors()[0].find("DrawBitmap(art.png)"), std::string::npos)
      << host.Errors()[0];
  EXPECT_NE(host.Errors()[1].find("FreeBitmap(art.png)"), std::string::npos)
      << host.Errors()[1];
  host.ClearErrors();
}

TEST_F(PanelTest, SampleAircraftTunesItsRadiosAndRendersItsArtwork) {
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  ASSERT_TRUE(run.Load(KX9_SOURCE_DIR "/aircraft/kx9/aircraft.txt", &error))
      << error;
  run.Run({run.StepSeconds(), run.StopSeconds(), false});

  const auto& radios = host.Aircraft().radios;
  // The counts are asserted first because at() throws on a missing key.
  ASSERT_EQ(radios.count({radio::kCom, radio::kUnit}), 1u);
  ASSERT_EQ(radios.count({radio::kAdf, radio::kUnit}), 1u);
  // 119.05 has no exact binary form, so the expected value is the float nearest to it; the double
  // 119.05 would not compare equal.
  EXPECT_EQ(radios.at({radio::kCom, radio::kUnit}).active, 119.05f);
  EXPECT_EQ(radios.at({radio::kAdf, radio::kUnit}).active, 1240.0);
  EXPECT_NE(log.str().find("right click on gadf at (30, 60)"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("ndbdial        ADF (64) tuned to 1240"),
            std::string::npos)
      << log.str();

  const ScratchFolder scratch;
  const std::string folder = scratch.PathTo("gauges");
  std::vector<std::string> written;
  // Rendering has to come before Shutdown, which leaves no bitmaps loaded to draw from.
  ASSERT_TRUE(standin::RenderGauges(host, folder, &written, &error)) << error;
  EXPECT_EQ(written, (std::vector<std::string>{
                         folder + "/gcom.png", folder + "/gcom-areas.png",
                         folder + "/gadf.png", folder + "/gadf-areas.png"}));
  for (const auto& [file, artwork] :
       {std::pair{"gcom.png", "KX9COM.pbm"}, {"gadf.png", "KX9ADF.pbm"}}) {
    const auto rendered = standin::ReadImageFile(folder + "/" + file, &error);
    ASSERT_TRUE(rendered.has_value()) << error;
    const standin::Image expected = Artwork(artwork);
    // Without this, artwork that failed to load could match an empty picture.
    ASSERT_FALSE(expected.pixels.empty());
    EXPECT_EQ(rendered->width, expected.width) << file;
    EXPECT_EQ(rendered->height, expected.height) << file;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel arrays.
    EXPECT_TRUE(rendered->pixels == expected.pixels)
        << file << " is not the artwork, fully opaque";
  }
  // Beside each, the picture with its click areas and the radio the gauge
  // tuned: COM one area, ADF four columns. The expected pictures were
  // looked at before they were checked in.
  for (const std::string file : {"gcom-areas.png", "gadf-areas.png"}) {
    const auto rendered = standin::ReadImageFile(folder + "/" + file, &error);
    ASSERT_TRUE(rendered.has_value()) << error;
    const auto expected = standin::ReadImageFile(
        KX9_SOURCE_DIR "/tests/data/gauge-areas/" + file, &error);
    ASSERT_TRUE(expected.has_value()) << error;
    EXPECT_EQ(rendered->width, expected->width) << file;
    EXPECT_EQ(rendered->height, expected->height) << file;
    EXPECT_TRUE(rendered->pixels == expected->pixels)
        << file << " differs from tests/data/gauge-areas/" << file;
  }

  // Bitmaps and memory blocks are counted only after the shutdown, so whatever is still there was
  // leaked by a plug-in or by the run.
  run.Shutdown();
  EXPECT_TRUE(host.Panel().Bitmaps().empty());
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
}

// An opaque bitmap is copied by whole rows and a surface finished in blocks
// of pixels: every size, clipped either way, with a tail after the last
// block, gives what pixel-by-pixel drawing gives.
TEST_F(PanelTest, OpaqueBitmapsAndFinishingAreRightAtEverySize) {
  const ScratchFolder scratch;
  constexpr uint32_t kKey = 0x00A0B0C0u;
  standin::Image art{5, 4, {}};
  for (uint32_t i = 0; i < 20; ++i) {
    // Pixels 0, 3, 6 and so on up to 18 carry the key colour. For the others the product wraps at
    // 32 bits, yet the top byte stays at 0xEE or more (i = 2 gives 0xFE202020, i = 19 gives
    // 0xEE313130), so none falls among the see-through pixels that drawing skips.
    art.pixels.push_back(i % 3 == 0 ? 0xFF000000u | kKey : 0xFF101010u * i);
  }
  std::string error;
  ASSERT_TRUE(standin::WritePngFile(scratch.PathTo("art.png"), art, &error));
  host.Panel().SetFolder(scratch.Path().string());
  BitmapRecord bitmap{};
  std::snprintf(bitmap.fileName, sizeof bitmap.fileName, "art.png");
  Service<slots::kLoadBitmap>(host)(&bitmap);

  constexpr uint32_t kOld = 0x00777777u;
  // Against the 5 x 4 bitmap these are smaller both ways, equal, larger both ways, narrower but
  // taller, and wider with a single row.
  for (const auto& [width, height] :
       {std::pair{3, 2}, {5, 4}, {7, 6}, {4, 9}, {17, 1}}) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kOld);
    SurfaceRecord surface{};
    surface.pixels = pixels.data();
    surface.firstExtent = width;
    surface.secondExtent = height;
    Service<slots::kDrawBitmap>(host)(&surface, &bitmap, 0, 0, 0);
    Service<slots::kFinishSurface>(host)(&surface, kKey);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Outside the bitmap the old value must survive drawing, and finishing then makes it
        // opaque like the rest: 0x00777777 ends as 0xFF777777.
        const uint32_t drawn =
            x < art.width && y < art.height ? art.At(x, y) : kOld;
        const uint32_t colour = drawn & 0x00FFFFFFu;
        EXPECT_EQ(pixels[static_cast<size_t>(y) * width + x],
                  colour == kKey ? colour : colour | 0xFF000000u)
            << width << " x " << height << " at (" << x << ", " << y << ")";
      }
    }
  }
  Service<slots::kFreeBitmap>(host)(&bitmap);
}

// A run draws every gauge each frame only when asked to, as the simulator
// does. Otherwise a gauge draws only in a frame where clicks land on it,
// once, before the first.
TEST_F(PanelTest, RunDrawsGaugesEveryFrameOnlyWhenAsked) {
  const std::string definition =
      "<stop> 0.3\n"
      "<plug> \"voicedial\"\n"
      "<bgno> <objt> \"gage\" \"gcom\" <endo>\n"
      "<when> 0.2\n"
      "<clik> \"gcom\" 192 48 1\n"
      "<clik> \"gcom\" 192 48 2\n";
  for (const bool everyFrame : {false, true}) {
    // A new host for each pass keeps the first pass's gauges, errors and recorded calls out of the
    // second.
    standin::StandInHost own(ModuleFolder());
    own.Panel().SetFolder(kArtworkFolder);
    std::ostringstream log;
    standin::AircraftRun run(own, log);
    std::string error;
    ASSERT_TRUE(run.LoadText("clicks.txt", definition, kArtworkFolder, &error))
        << error;
    std::vector<int> draws;  // per frame
    // A finished surface stands for one draw. The expected lists need the count of the frame just
    // ended, not a running total.
    run.AtFrameEnd([&] {
      draws.push_back(static_cast<int>(
          testing_support::RecordedCalls(own, {slots::kFinishSurface}).size()));
    });
    standin::RunOptions options;
    options.stepSeconds = 0.05;
    options.stopSeconds = 0.3;
    options.drawGaugesEveryFrame = everyFrame;
    run.Run(options);
    run.Shutdown();
    // 0.3 s in steps of 0.05 s makes six frames. The clicks at 0.2 s fall in the fourth, index 3,
    // where two clicks still cause a single draw.
    const std::vector<int> expected = everyFrame
                                          ? std::vector<int>{1, 1, 1, 1, 1, 1}
                                          : std::vector<int>{0, 0, 0, 1, 0, 0};
    EXPECT_EQ(draws, expected);
    EXPECT_NE(log.str().find("voicedial      COM (1) tuned to"),
              std::string::npos)
        << log.str();
    EXPECT_TRUE(own.Errors().empty()) << own.Errors().front();
  }
}

// A click of a gauge type lands on the first object of that type still
// alive, in the order they were made.
TEST_F(PanelTest, ClickReachesTheFirstGaugeOfItsTypeStillAlive) {
  Load("voicedial");
  const Tag type = MakeTag("gcom");
  // Loading the plug-in makes no gauge by itself, so the lookup gives null until an object is
  // created.
  EXPECT_EQ(host.GaugeOfType(type), nullptr);
  HostObject* first = host.CreateObject(tags::kGauge, type);
  HostObject* second = host.CreateObject(tags::kGauge, type);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host.GaugeOfType(type), first);
  EXPECT_EQ(host.GaugeOfType(MakeTag("gadf")), nullptr);
  // Destroying the older gauge first shows that the lookup moves on to the survivor and does not
  // keep a dead pointer.
  host.DestroyObject(first);
  EXPECT_EQ(host.GaugeOfType(type), second);
  host.DestroyObject(second);
  EXPECT_EQ(host.GaugeOfType(type), nullptr);
}

TEST_F(PanelTest, ClickDirectiveFaultsAreClear) {
  // The cases fail at different stages: a click with its kind left out, a type other than the
  // loaded plug-in's, and the plug-in's own type with no object block before the click.
  const std::pair<const char*, const char*> cases[] = {
      {"<clik> gcom 1 2", "<clik> takes a gauge type, x, y and a click kind"},
      {"<plug> voicedial <clik> gadf 1 1 1", "found no gage/gadf object"},
      {"<plug> voicedial <clik> gcom 1 1 1",
       "found no gage/gcom object (is its object block above?)"},
  };
  for (const auto& [text, expected] : cases) {
    ExpectDefinitionFault(text, expected);
  }
}

}  // namespace
}  // namespace testing_support
