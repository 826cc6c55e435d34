// A gauge's click areas, found by probing: the host does not know where a
// plug-in's click rule draws its lines, so it clicks a separate instance of
// the plug-in's library and reads what each click did.
//
// Every point probed is one fresh instance: a copy of the library in a
// scratch folder of its own, loaded into a host of its own (its own service
// table, recording every call), one gauge object created, reset and drawn
// as a run makes it, then a click of kind 1 (left) and one of kind 2
// (right) at the point. Every point's clicks therefore start from the same
// state, the one a gauge starts in. What they did is the point's
// signature: the service calls each click made, as the call log reads
// them. Points with the same signature belong to one area; a point where
// neither click makes a service call is in no area.
//
// The points probed: a coarse grid over the picture, then, between two
// neighbouring grid points whose signatures differ, a bisection to the
// pixel where they change. The lines so found cut the picture into cells;
// each cell takes the signature of its top-left pixel, and cells with the
// same signature make one area, one rectangle or several. An area that
// lies wholly between grid points is not seen.
//
// The run's own plug-in instance is never touched. The probe's instance
// cannot write files (its fopen is refused), reads the run's bitmaps and
// streams, and its copy goes with the scratch folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "abi/records.h"
#include "abi/tags.h"

namespace standin {

class StandInHost;

// Pixels from the gauge's top-left corner; width and height at least 1.
struct AreaRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const AreaRect& other) const {
    return x == other.x && y == other.y && width == other.width &&
           height == other.height;
  }
};

// A radio as SetRadioValue names it.
struct RadioUnit {
  int kind = 0;
  int unit = 0;
  bool operator<(const RadioUnit& other) const {
    return std::tie(kind, unit) < std::tie(other.kind, other.unit);
  }
  bool operator==(const RadioUnit& other) const {
    return kind == other.kind && unit == other.unit;
  }
};

struct ClickArea {
  int number = 0;  // 1, 2, ... in reading order of their first rectangles
  std::vector<AreaRect> rects;  // reading order, none overlapping
  // What a click of kind 1 does here in a gauge's first state, then one of
  // kind 2 after it: the service calls, one text each
  // ("SetRadioValue(ref(2,1,0), 64, 1, 100)"), in order.
  std::vector<std::string> kind1;
  std::vector<std::string> kind2;
};

struct ClickAreaMap {
  int width = 0;
  int height = 0;
  std::vector<ClickArea> areas;
  // Every radio some click tunes (SetRadioValue), in order of kind.
  std::vector<RadioUnit> radios;
  // What finding them cost: the points probed, one instance each.
  int points = 0;
};

// What to probe: the library a run loaded the gauge's plug-in from, the
// gauge's type (registered under "gage") and its picture's size, and the
// folders the run's host reads bitmaps and streams from.
struct ProbeTarget {
  std::string library;
  Tag type = 0;
  int width = 0;
  int height = 0;
  std::string bitmapFolder;
  std::string streamFolder;
};

// The grid's spacing in pixels: this many, less on a side shorter than
// four times it, and more on one so long that it would need more than
// kProbeGridLines lines.
inline constexpr int kProbeGridStep = 16;
inline constexpr int kProbeGridLines = 25;

// What a click of kind 1 and then one of kind 2 did at a point of a
// gauge in its first state: the service calls of each, as the call log
// writes them, and the radios they tuned.
struct PointEffect {
  std::vector<std::string> kind1;
  std::vector<std::string> kind2;
  std::vector<RadioUnit> radios;
};
// Says what clicks at (x, y) do; false when it cannot.
using PointProbe = std::function<bool(int x, int y, PointEffect* effect)>;

// The grid, the bisections and the cells over a picture of the size, with
// `probe` asked what clicks at a point do (once a point). False as soon as
// the probe fails.
bool MapClickAreas(int width, int height, const PointProbe& probe,
                   ClickAreaMap* map);

// Probes the target's click areas. False with *error when the library
// cannot be copied or loaded, or makes no gauge of the type. Calls the
// plug-in's code on this thread; the host current before is current again
// after.
bool FindClickAreas(const ProbeTarget& target, ClickAreaMap* map,
                    std::string* error);

// The target for a gauge object of the host's run: its plug-in's library,
// the type it registered under "gage", its surface's size and the host's
// folders. False when the object is no gauge with a surface.
bool ProbeTargetOf(StandInHost& host, HostObject* object, ProbeTarget* target);

// Areas found once per library file (by path, size and modification time),
// type and size: a second gauge of a type, or a session that restarts with
// the same library, probes nothing again.
class ClickAreaCache {
 public:
  // The areas, or null with *error when they cannot be found (the failure
  // is kept too and not tried again).
  const ClickAreaMap* Find(const ProbeTarget& target, std::string* error);

 private:
  using Key = std::tuple<std::string, uintmax_t, int64_t, Tag, int, int>;
  struct Entry {
    bool found = false;
    ClickAreaMap map;
    std::string error;
  };
  std::map<Key, Entry> entries_;
};

}  // namespace standin
