// Pictures of a run drawn by gnuplot: the values the plug-ins publish over
// time, one panel per datum (and one for the throttle linkage), with the
// definition's timed events marked in every panel and named in the top one.
#pragma once

#include <string>
#include <vector>

#include "standin/run_event.h"

namespace standin::cli {

// Writes a PNG or SVG file (by the output's name). False with *error when
// there is nothing to draw or gnuplot cannot draw it.
bool PlotEvents(const std::vector<RunEvent>& events, const std::string& output,
                std::string* error);

}  // namespace standin::cli
