// Finding a gauge's click areas by clicking fresh instances of its plug-in.
#include "standin/click_areas.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

#include "standin/host.h"
#include "standin/tag_text.h"
#include "support/dynamic_library.h"
#include "support/output_file.h"

namespace fs = std::filesystem;

namespace standin {

namespace {

// The click kinds the definition and the page give, in the order a probe
// clicks them.
constexpr int kProbedKinds[] = {1, 2};

// The library copied into a scratch folder of its own: a file the loader
// has not seen is a separate instance from the run's, on Linux by its path
// and on Windows by its file name, which differs too. Removed when done.
class ProbeCopy {
 public:
  ProbeCopy() = default;
  ~ProbeCopy() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  ProbeCopy(const ProbeCopy&) = delete;
  ProbeCopy& operator=(const ProbeCopy&) = delete;

  bool Make(const std::string& library, std::string* error) {
    std::error_code failure;
    fs::path parent = fs::temp_directory_path(failure);
    if (failure) parent = fs::current_path();
    folder_ = MakeScratchFolder(parent.string(), error);
    if (folder_.empty()) return false;
    module_ = fs::path(library).stem().string() + "-probe";
    if (!fs::copy_file(library, Path(), failure)) {
      *error =
          "cannot copy " + library + " to " + Path() + ": " + failure.message();
      return false;
    }
    return true;
  }

  const std::string& Folder() const { return folder_; }
  const std::string& Module() const { return module_; }
  std::string Path() const { return folder_ + "/" + module_ + PluginSuffix(); }

 private:
  std::string folder_;
  std::string module_;
};

bool SameCalls(const PointEffect& a, const PointEffect& b) {
  return a.kind1 == b.kind1 && a.kind2 == b.kind2;
}

// Each point's effect, probed once, and its class: points of one class did
// the same.
class Classes {
 public:
  explicit Classes(const PointProbe& probe) : probe_(probe) {}

  // The point's class; -1 once a probe has failed.
  int At(int x, int y) {
    if (failed_) return -1;
    const auto known = classAt_.find({x, y});
    if (known != classAt_.end()) return known->second;
    PointEffect effect;
    if (!probe_(x, y, &effect)) {
      failed_ = true;
      return -1;
    }
    int cls = 0;
    while (cls < static_cast<int>(effects_.size()) &&
           !SameCalls(effects_[cls], effect)) {
      ++cls;
    }
    if (cls == static_cast<int>(effects_.size())) effects_.push_back(effect);
    classAt_[{x, y}] = cls;
    return cls;
  }

  const PointEffect& EffectOf(int cls) const { return effects_[cls]; }
  int Points() const { return static_cast<int>(classAt_.size()); }

 private:
  const PointProbe& probe_;
  std::map<std::pair<int, int>, int> classAt_;
  std::vector<PointEffect> effects_;
  bool failed_ = false;
};

// Probes points of one gauge, each in a fresh instance of its plug-in.
class InstanceProbe {
 public:
  InstanceProbe(const ProbeTarget& target, const ProbeCopy& copy)
      : target_(target), copy_(copy) {}

  // One instance: loaded, a gauge made as a run makes it and drawn, a click
  // of each kind at the point, gone. False with Error() saying why.
  bool Probe(int x, int y, PointEffect* effect) {
    if (IsLibraryLoaded(copy_.Path())) {
      error_ =
          "the plug-in's library stays loaded after it is closed, so no "
          "fresh instance of it can be made";
      return false;
    }
    StandInHost probe(copy_.Folder());
    probe.SetPluginFilesRefused(true);
    probe.SetStreamFolder(target_.streamFolder);
    probe.Panel().SetFolder(target_.bitmapFolder);
    LoadedPlugin* plugin = probe.Load(copy_.Module());
    if (!plugin) {
      error_ = probe.Errors().empty() ? "the plug-in did not load"
                                      : probe.Errors().front();
      return false;
    }
    HostObject* object = probe.CreateObject(tags::kGauge, target_.type);
    if (!object) {
      error_ = "the plug-in made no gauge of type " + TagText(target_.type);
      probe.Kill(*plugin);
      return false;
    }
    probe.ResetObject(object);
    probe.Panel().AddSurface(object, target_.width, target_.height);
    probe.DrawGauge(object);
    std::set<RadioUnit> radios;
    for (const int kind : kProbedKinds) {
      probe.ClearCalls();
      probe.ClickGauge(object, target_.width, x, y, kind);
      for (const ServiceCall& call : probe.Calls()) {
        (kind == kProbedKinds[0] ? effect->kind1 : effect->kind2)
            .push_back(call.Text());
        const int64_t* radioKind = call.Arg<int64_t>(1);
        const int64_t* unit = call.Arg<int64_t>(2);
        if (std::string(call.name) == "SetRadioValue" && radioKind && unit) {
          radios.insert(
              {static_cast<int>(*radioKind), static_cast<int>(*unit)});
        }
      }
    }
    effect->radios.assign(radios.begin(), radios.end());
    probe.DestroyObject(object);
    probe.Kill(*plugin);
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  const ProbeTarget& target_;
  const ProbeCopy& copy_;
  std::string error_;
};

// 0, step, 2 step, ... and the last pixel.
std::vector<int> GridLine(int size) {
  const int step =
      std::max({1, std::min(kProbeGridStep, size / 4),
                (size + kProbeGridLines - 2) / (kProbeGridLines - 1)});
  std::vector<int> line;
  for (int at = 0; at < size; at += step) line.push_back(at);
  if (line.back() != size - 1) line.push_back(size - 1);
  return line;
}

// The cuts between a and b (a < b, of different classes) along one line of
// the picture: each pixel where the class changes from the pixel before it.
// `at` gives the class at a position on the line. A cut found on another
// line is tried first, which costs two points where a bisection costs more.
template <typename ClassAt>
bool FindCuts(int a, int b, ClassAt at, std::set<int>* cuts) {
  int low = a;
  const int last = at(b);
  while (true) {
    const int from = at(low);
    if (from < 0 || last < 0) return false;
    if (from == last) return true;
    int high = b;
    const auto known = cuts->upper_bound(low);
    if (known != cuts->end() && *known <= b && at(*known - 1) == from &&
        at(*known) != from) {
      high = *known;
      low = high - 1;
    }
    while (high - low > 1) {
      const int middle = low + (high - low) / 2;
      const int cls = at(middle);
      if (cls < 0) return false;
      (cls == from ? low : high) = middle;
    }
    cuts->insert(high);
    low = high;
  }
}

// Where cells start along a side: 0 and every cut.
std::vector<int> Starts(const std::set<int>& cuts) {
  std::vector<int> starts{0};
  starts.insert(starts.end(), cuts.begin(), cuts.end());
  return starts;
}

}  // namespace

bool MapClickAreas(int width, int height, const PointProbe& probe,
                   ClickAreaMap* map) {
  if (width <= 0 || height <= 0) return false;
  Classes classes(probe);
  const std::vector<int> xs = GridLine(width);
  const std::vector<int> ys = GridLine(height);
  std::set<int> xCuts;
  std::set<int> yCuts;
  bool probed = true;
  for (int y : ys) {
    for (size_t i = 0; probed && i + 1 < xs.size(); ++i) {
      if (classes.At(xs[i], y) == classes.At(xs[i + 1], y)) continue;
      probed = FindCuts(
          xs[i], xs[i + 1], [&](int x) { return classes.At(x, y); }, &xCuts);
    }
  }
  for (int x : xs) {
    for (size_t i = 0; probed && i + 1 < ys.size(); ++i) {
      if (classes.At(x, ys[i]) == classes.At(x, ys[i + 1])) continue;
      probed = FindCuts(
          ys[i], ys[i + 1], [&](int y) { return classes.At(x, y); }, &yCuts);
    }
  }
  if (!probed) return false;

  // The cells, row by row; a run of cells of one class in a row is one
  // rectangle, which grows downwards while the row below has the same run.
  const std::vector<int> xStarts = Starts(xCuts);
  const std::vector<int> yStarts = Starts(yCuts);
  struct Piece {
    int cls;
    AreaRect rect;
  };
  std::vector<Piece> closed;
  std::vector<Piece> open;
  for (size_t row = 0; row < yStarts.size(); ++row) {
    const int top = yStarts[row];
    const int bottom = row + 1 < yStarts.size() ? yStarts[row + 1] : height;
    std::vector<Piece> runs;
    for (size_t column = 0; column < xStarts.size(); ++column) {
      const int left = xStarts[column];
      const int right =
          column + 1 < xStarts.size() ? xStarts[column + 1] : width;
      const int cls = classes.At(left, top);
      if (cls < 0) return false;
      if (!runs.empty() && runs.back().cls == cls) {
        runs.back().rect.width = right - runs.back().rect.x;
      } else {
        runs.push_back({cls, {left, top, right - left, bottom - top}});
      }
    }
    std::vector<Piece> next;
    for (Piece& run : runs) {
      const auto above =
          std::find_if(open.begin(), open.end(), [&](const Piece& piece) {
            return piece.cls == run.cls && piece.rect.x == run.rect.x &&
                   piece.rect.width == run.rect.width;
          });
      if (above != open.end()) {
        above->rect.height = bottom - above->rect.y;
        next.push_back(*above);
        open.erase(above);
      } else {
        next.push_back(run);
      }
    }
    closed.insert(closed.end(), open.begin(), open.end());
    open = std::move(next);
  }
  closed.insert(closed.end(), open.begin(), open.end());
  std::sort(closed.begin(), closed.end(), [](const Piece& a, const Piece& b) {
    return std::tie(a.rect.y, a.rect.x) < std::tie(b.rect.y, b.rect.x);
  });

  ClickAreaMap found;
  found.width = width;
  found.height = height;
  std::map<int, size_t> areaOf;
  std::set<RadioUnit> radios;
  for (const Piece& piece : closed) {
    const PointEffect& effect = classes.EffectOf(piece.cls);
    if (effect.kind1.empty() && effect.kind2.empty()) continue;
    auto [entry, added] = areaOf.emplace(piece.cls, found.areas.size());
    if (added) {
      ClickArea area;
      area.number = static_cast<int>(found.areas.size()) + 1;
      area.kind1 = effect.kind1;
      area.kind2 = effect.kind2;
      found.areas.push_back(std::move(area));
      radios.insert(effect.radios.begin(), effect.radios.end());
    }
    found.areas[entry->second].rects.push_back(piece.rect);
  }
  found.radios.assign(radios.begin(), radios.end());
  found.points = classes.Points();
  *map = std::move(found);
  return true;
}

bool FindClickAreas(const ProbeTarget& target, ClickAreaMap* map,
                    std::string* error) {
  if (target.width <= 0 || target.height <= 0) {
    *error = "the gauge has no picture to click";
    return false;
  }
  ProbeCopy copy;
  if (!copy.Make(target.library, error)) return false;
  InstanceProbe instances(target, copy);
  const PointProbe probe = [&](int x, int y, PointEffect* effect) {
    return instances.Probe(x, y, effect);
  };
  if (!MapClickAreas(target.width, target.height, probe, map)) {
    *error = instances.Error();
    return false;
  }
  return true;
}

bool ProbeTargetOf(StandInHost& host, HostObject* object, ProbeTarget* target) {
  const HostObjectRecord* record = host.ObjectRecord(object);
  if (!record || record->destroyed || !record->plugin) return false;
  bool registered = false;
  for (const auto& [pair, plugin] : host.Registrations()) {
    if (plugin == record->plugin && pair.first == tags::kGauge) {
      target->type = pair.second;
      registered = true;
    }
  }
  Surface* surface = host.GaugeSurface(object);
  if (!registered || !surface) return false;
  target->library = host.ModulePath(record->plugin->name);
  target->width = surface->Width();
  target->height = surface->Height();
  target->bitmapFolder = host.Panel().Folder();
  target->streamFolder = host.StreamFolder();
  return true;
}

const ClickAreaMap* ClickAreaCache::Find(const ProbeTarget& target,
                                         std::string* error) {
  std::error_code failure;
  const uintmax_t size = fs::file_size(target.library, failure);
  const auto modified = fs::last_write_time(target.library, failure);
  const Key key{target.library,
                failure ? 0 : size,
                failure ? 0 : modified.time_since_epoch().count(),
                target.type,
                target.width,
                target.height};
  auto [entry, added] = entries_.try_emplace(key);
  if (added) {
    entry->second.found =
        FindClickAreas(target, &entry->second.map, &entry->second.error);
  }
  if (!entry->second.found) {
    *error = entry->second.error;
    return nullptr;
  }
  return &entry->second.map;
}

}  // namespace standin
