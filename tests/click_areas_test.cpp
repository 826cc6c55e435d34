// A gauge's click areas, found by probing copies of the built plug-ins:
// where they are and what their clicks tune; the run's own instance, the
// current host and the working folder left as they were; the outline
// colour of the annotated picture.
#include "standin/click_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/radio.h"
#include "standin/area_picture.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace standin {
// Shown when a comparison fails.
inline void PrintTo(const AreaRect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " x "
       << rect.height << ")";
}
inline void PrintTo(const RadioUnit& radio, std::ostream* out) {
  *out << "radio " << radio.kind << " unit " << radio.unit;
}
}  // namespace standin

namespace testing_support {
namespace {

using standin::AreaRect;
using standin::ClickAreaMap;
using standin::ProbeTarget;

constexpr Tag kGcom = MakeTag("gcom");
constexpr Tag kGadf = MakeTag("gadf");

ProbeTarget Target(const standin::StandInHost& host, const std::string& plugin,
                   Tag type, int width, int height) {
  return {host.ModulePath(plugin), type, width, height, kArtworkFolder, "."};
}

// What a click tunes from the gauge's first state, as the call log says.
std::string Tunes(int radioKind, const std::string& value) {
  return "SetRadioValue(ref(2,1,0), " + std::to_string(radioKind) + ", 1, " +
         value + ")";
}

struct AreasCase {
  const char* name;
  const char* plugin;
  Tag type;
  int width;
  int height;
  struct Area {
    std::vector<AreaRect> rects;
    std::string kind1;  // the radio call of a left click there
    std::string kind2;  // and of a right click after it
  };
  std::vector<Area> areas;
  standin::RadioUnit radio;
};

// COM: x and y mean nothing, so the whole picture is one area. ADF: four
// columns of width / 4 pixels, each owning its right edge, so the first is
// one pixel wider and the last one narrower; a left click steps the digit
// up (thousands cannot rise from 0), then a right click down.
const AreasCase kAreasCases[] = {
    {"ComIsTheWholePicture",
     "voicedial",
     kGcom,
     240,
     96,
     {{{{0, 0, 240, 96}},
       Tunes(radio::kCom, "119"),
       Tunes(radio::kCom, "119.025002")}},
     {radio::kCom, radio::kUnit}},
    {"AdfIsFourColumnsOfTheSample",
     "ndbdial",
     kGadf,
     240,
     96,
     {{{{0, 0, 61, 96}}, Tunes(radio::kAdf, "0"), Tunes(radio::kAdf, "1000")},
      {{{61, 0, 60, 96}}, Tunes(radio::kAdf, "100"), Tunes(radio::kAdf, "0")},
      {{{121, 0, 60, 96}}, Tunes(radio::kAdf, "10"), Tunes(radio::kAdf, "0")},
      {{{181, 0, 59, 96}}, Tunes(radio::kAdf, "1"), Tunes(radio::kAdf, "0")}},
     {radio::kAdf, radio::kUnit}},
    {"AdfColumnsFollowTheWidth",
     "ndbdial",
     kGadf,
     101,
     9,
     {{{{0, 0, 26, 9}}, Tunes(radio::kAdf, "0"), Tunes(radio::kAdf, "1000")},
      {{{26, 0, 25, 9}}, Tunes(radio::kAdf, "100"), Tunes(radio::kAdf, "0")},
      {{{51, 0, 25, 9}}, Tunes(radio::kAdf, "10"), Tunes(radio::kAdf, "0")},
      {{{76, 0, 25, 9}}, Tunes(radio::kAdf, "1"), Tunes(radio::kAdf, "0")}},
     {radio::kAdf, radio::kUnit}},
};

class ClickAreasTest : public HostTest,
                       public ::testing::WithParamInterface<AreasCase> {};

TEST_P(ClickAreasTest, FoundThroughTheBuiltPlugin) {
  const AreasCase& row = GetParam();
  const ScratchFolder workingDirectory{ScratchFolder::kWorkingDirectory};
  ClickAreaMap map;
  std::string error;
  ASSERT_TRUE(standin::FindClickAreas(
      Target(host, row.plugin, row.type, row.width, row.height), &map, &error))
      << error;
  EXPECT_EQ(map.width, row.width);
  EXPECT_EQ(map.height, row.height);
  ASSERT_EQ(map.areas.size(), row.areas.size());
  for (size_t i = 0; i < row.areas.size(); ++i) {
    const standin::ClickArea& area = map.areas[i];
    EXPECT_EQ(area.number, static_cast<int>(i) + 1);
    EXPECT_EQ(area.rects, row.areas[i].rects) << "area " << i + 1;
    EXPECT_EQ(area.kind1,
              (std::vector<std::string>{"GetUserVehicle", row.areas[i].kind1}))
        << "area " << i + 1;
    EXPECT_EQ(area.kind2,
              (std::vector<std::string>{"GetUserVehicle", row.areas[i].kind2}))
        << "area " << i + 1;
  }
  EXPECT_EQ(map.radios, std::vector<standin::RadioUnit>{row.radio});
  // The probes ran in hosts of their own, which are gone, and touched no
  // file here.
  EXPECT_EQ(&standin::StandInHost::Current(), &host);
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_TRUE(workingDirectory.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Gauges, ClickAreasTest,
                         ::testing::ValuesIn(kAreasCases),
                         [](const ::testing::TestParamInfo<AreasCase>& gauge) {
                           return std::string(gauge.param.name);
                         });

class ProbeTest : public HostTest {};

// The run's gauge keeps its own counters while a probe clicks its copies:
// the probe's instances start from the first state and tune radios of
// their own hosts.
TEST_F(ProbeTest, LeavesTheRunsInstanceAndRadiosAlone) {
  Load("ndbdial");
  HostObject* gauge = host.CreateObject(tags::kGauge, kGadf);
  ASSERT_NE(gauge, nullptr);
  const auto adf = [&] {
    return host.Aircraft().radios.at({radio::kAdf, radio::kUnit}).active;
  };
  host.ClickGauge(gauge, 240, 90, 7, 2);  // hundreds down from 0: 900
  ASSERT_EQ(adf(), 900.0);

  ClickAreaMap map;
  std::string error;
  ASSERT_TRUE(standin::FindClickAreas(Target(host, "ndbdial", kGadf, 240, 96),
                                      &map, &error))
      << error;
  EXPECT_EQ(map.areas.size(), 4u);
  EXPECT_EQ(adf(), 900.0);
  EXPECT_EQ(&standin::StandInHost::Current(), &host);
  host.ClickGauge(gauge, 240, 90, 7, 2);
  EXPECT_EQ(adf(), 800.0);
}

// Once per library, type and size: a second gauge of the type probes
// nothing again, another size does.
TEST_F(ProbeTest, CacheFindsAreasOncePerTypeAndSize) {
  standin::ClickAreaCache cache;
  std::string error;
  const ClickAreaMap* first =
      cache.Find(Target(host, "voicedial", kGcom, 240, 96), &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(cache.Find(Target(host, "voicedial", kGcom, 240, 96), &error),
            first);
  const ClickAreaMap* smaller =
      cache.Find(Target(host, "voicedial", kGcom, 40, 20), &error);
  ASSERT_NE(smaller, nullptr) << error;
  EXPECT_NE(smaller, first);
  EXPECT_EQ(smaller->areas[0].rects, (std::vector<AreaRect>{{0, 0, 40, 20}}));
}

struct ProbeFaultCase {
  const char* name;
  std::string library;  // under the modules folder
  Tag type;
  int width;
  const char* error;  // found in the error
};

TEST_F(ProbeTest, SaysWhyAreasCannotBeFound) {
  const std::string suffix = standin::PluginSuffix();
  const ProbeFaultCase cases[] = {
      {"no such library", "nosuch" + suffix, kGcom, 240, "cannot copy"},
      {"a library without the type", "ndbdial" + suffix, kGcom, 240,
       "made no gauge of type gcom"},
      {"no picture", "voicedial" + suffix, kGcom, 0, "no picture"},
  };
  for (const ProbeFaultCase& row : cases) {
    ProbeTarget target = Target(host, "voicedial", row.type, row.width, 96);
    target.library = ModuleFolder() + "/" + row.library;
    ClickAreaMap map;
    std::string error;
    EXPECT_FALSE(standin::FindClickAreas(target, &map, &error)) << row.name;
    EXPECT_NE(error.find(row.error), std::string::npos)
        << row.name << ": " << error;
    EXPECT_EQ(&standin::StandInHost::Current(), &host) << row.name;
  }
}

// The geometry alone, on a layout no sample gauge has: two buttons side by
// side and an L of one area along the right edge and the bottom, nothing
// elsewhere. Each area is found to the pixel, the L as two rectangles,
// numbered by where each area first appears in reading order; far fewer
// points are probed than the picture has.
TEST(MapClickAreasTest, ButtonsAndAnAreaOfTwoRectangles) {
  const auto inside = [](int x, int y, int left, int top, int right,
                         int bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
  };
  const standin::PointProbe probe = [&](int x, int y,
                                        standin::PointEffect* effect) {
    EXPECT_TRUE(x >= 0 && x < 100 && y >= 0 && y < 60) << x << ", " << y;
    if (inside(x, y, 10, 10, 29, 29)) effect->kind1 = {"button A"};
    if (inside(x, y, 50, 10, 89, 29)) effect->kind2 = {"button B"};
    if (inside(x, y, 90, 0, 99, 39) || inside(x, y, 0, 40, 99, 59)) {
      effect->kind1 = effect->kind2 = {"edge"};
    }
    return true;
  };
  ClickAreaMap map;
  ASSERT_TRUE(standin::MapClickAreas(100, 60, probe, &map));
  ASSERT_EQ(map.areas.size(), 3u);
  const std::vector<std::vector<AreaRect>> rects = {
      {{90, 0, 10, 40}, {0, 40, 100, 20}},
      {{10, 10, 20, 20}},
      {{50, 10, 40, 20}}};
  const char* kinds[] = {"edge", "button A", "button B"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(map.areas[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(map.areas[i].rects, rects[i]) << "area " << i + 1;
    const auto& calls = i == 2 ? map.areas[i].kind2 : map.areas[i].kind1;
    EXPECT_EQ(calls, std::vector<std::string>{kinds[i]}) << "area " << i + 1;
  }
  EXPECT_LT(map.points, 100 * 60 / 20);

  // A probe that fails stops the search.
  int calls = 0;
  const standin::PointProbe failing = [&](int, int, standin::PointEffect*) {
    return ++calls < 5;
  };
  EXPECT_FALSE(standin::MapClickAreas(100, 60, failing, &map));
  EXPECT_EQ(calls, 5);
}

// The outline takes the bright colour least like the picture under it.
TEST(AreaPictureTest, OutlineStandsOutFromThePicture) {
  const struct {
    const char* name;
    uint32_t picture;
    uint32_t outline;
  } cases[] = {
      {"dark picture", 0xFF202020, standin::kOutlineColours[0]},
      {"magenta picture", 0xFFF010F0, standin::kOutlineColours[1]},
      {"cyan picture", 0xFF10F0F0, standin::kOutlineColours[0]},
      {"transparent picture", 0x00FF00FF, standin::kOutlineColours[0]},
  };
  for (const auto& row : cases) {
    standin::Image picture;
    picture.width = 50;
    picture.height = 20;
    picture.pixels.assign(50 * 20, row.picture);
    standin::ClickArea area;
    area.number = 1;
    area.rects = {{0, 0, 50, 20}};
    EXPECT_EQ(standin::OutlineColourFor(picture, {area}), row.outline)
        << row.name;
  }
}

}  // namespace
}  // namespace testing_support
