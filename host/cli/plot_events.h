// Pictures of a run drawn by gnuplot: the values the plug-ins publish over
// time, one panel per datum (and one for the throttle linkage), with the
// definition's timed events marked in every panel and named in the top one.
//
// Everything a trace says reaches gnuplot only as numbers or as quoted
// strings with control characters and broken UTF-8 removed; gnuplot is
// started without a shell, from a fixed system folder, and works in a
// scratch folder of its own beside the picture.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standin/run_event.h"

namespace standin::cli {

// At most this many panels, series in a panel and marked event times; what
// is left out is told in a note.
inline constexpr size_t kPlotPanels = 40;
inline constexpr size_t kPlotSeriesPerPanel = 8;
inline constexpr size_t kPlotMarks = 200;

// Why a picture cannot be written at `output`, or "": it must end in .png
// or .svg, not be a folder and its folder must exist. Checked before a run.
std::string PlotOutputFault(const std::string& output);

// The points of a plot, gathered one event at a time.
class EventPlot {
 public:
  void Add(const RunEvent& event);
  // Writes a PNG or SVG file (by the output's name). False with *error
  // when there is nothing to draw or gnuplot cannot draw it; *notes says
  // what the limits left out.
  bool Draw(const std::string& output, std::vector<std::string>* notes,
            std::string* error) const;

 private:
  struct Series {
    std::string title;
    std::vector<std::pair<double, double>> points;
  };
  struct Panel {
    std::string title;
    std::vector<Series> series;
  };
  void AddPoint(const std::string& panel, const std::string& series, double t,
                double value);

  std::vector<Panel> panels_;
  std::map<std::string, size_t> panelOf_;
  std::map<double, std::string> marks_;  // the events' labels by time
  double end_ = 0;
  std::set<std::string> panelsLeftOut_, seriesLeftOut_;
  size_t marksLeftOut_ = 0;
};

}  // namespace standin::cli
