// Pictures of a run drawn by gnuplot, made to be read at a glance: a title
// saying what was run, a strip naming the definition's timed events, then
// one panel per datum the plug-ins published (named in words), the throttle
// linkage, the parts' keyframes, the sounds while they play, the world
// objects alive and the radios tuned, all over the run's whole time.
//
// Everything a trace says reaches gnuplot only as numbers or as quoted
// strings with control characters and broken UTF-8 removed; gnuplot is
// started without a shell, from a fixed system folder, and works in a
// scratch folder of its own beside the picture.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standin/run_event.h"

namespace standin::plot {

// At most this many panels, series in a panel, sounds and marked event
// times; what is left out is told in a note.
inline constexpr size_t kPlotPanels = 40;
inline constexpr size_t kPlotSeriesPerPanel = 8;
inline constexpr size_t kPlotSounds = 12;
inline constexpr size_t kPlotMarks = 200;
// A line of the event strip fits its height at this many characters, and
// lines this many pixels apart do not overlap.
inline constexpr size_t kPlotLabelLength = 32;
inline constexpr double kPlotLabelPixels = 14;

// Why a picture cannot be written at `output`, or "": it must end in .png
// or .svg, not be a folder and its folder must exist. Checked before a run.
std::string PlotOutputFault(const std::string& output);

// "hydraulic pressure" for indn/hyso: the words for the data the host
// knows, "" for others.
std::string DatumWords(const std::string& receiver, const std::string& datum);

// The points of a plot, gathered one event at a time.
class EventPlot {
 public:
  void Add(const RunEvent& event);
  // Writes a PNG or SVG file (by the output's name). False with *error
  // when there is nothing to draw or gnuplot cannot draw it; *notes says
  // what the limits left out.
  bool Draw(const std::string& output, std::vector<std::string>* notes,
            std::string* error) const;
  // The gnuplot script Draw runs, drawing into "picture" plus the
  // extension; "" when there is nothing to draw.
  std::string Script(const std::string& extension) const;

  // One label of the event strip: the events of nearby instants, those of
  // one kind and target counted together ("3 clicks on gcom"), in as many
  // lines side by side as fit before the next label.
  struct EventLabel {
    double time;
    std::vector<std::string> lines;
  };
  // The labels for a strip this many pixels wide; none closer than a
  // line's height to the next, none longer than kPlotLabelLength.
  std::vector<EventLabel> EventLabels(double widthPixels) const;

 private:
  struct Series {
    std::string title;
    std::vector<std::pair<double, double>> points;
  };
  struct Panel {
    std::string title;
    std::vector<Series> series;
  };
  struct Sound {
    std::string name;
    std::vector<std::pair<double, double>> spans;  // start, end
  };
  // Events of one kind and target at one instant.
  struct Happening {
    std::string key, single, plural;
    size_t count = 0;
  };
  void AddPoint(const std::string& panel, const std::string& panelTitle,
                const std::string& series, double t, double value);
  void AddMark(const RunEvent& event);
  double EndTime() const;
  // The panels drawn, by index into panels_.
  std::vector<size_t> ShownPanels() const;
  class ScriptWriter;

  std::vector<Panel> panels_;
  std::map<std::string, size_t> panelOf_;
  std::vector<Sound> sounds_;
  std::map<double, std::vector<Happening>> marks_;
  int objectsAlive_ = 0;
  double end_ = 0;
  // From the trace's heading.
  std::string aircraft_, definition_, clock_;
  std::optional<double> stop_, step_;
  std::set<std::string> panelsLeftOut_, seriesLeftOut_, soundsLeftOut_;
  size_t marksLeftOut_ = 0;
};

}  // namespace standin::plot
