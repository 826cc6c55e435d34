#include "plot_events.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "commands.h"
#include "definition/trace_file.h"
#include "standin/number_text.h"

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

struct Series {
  std::string title;
  std::vector<std::pair<double, double>> points;
};

struct Panel {
  std::string title;
  std::vector<Series> series;
};

const RunEvent::Value* FieldOf(const RunEvent& event, const char* name) {
  for (const RunEvent::Field& field : event.fields) {
    if (std::string(field.name) == name) return &field.value;
  }
  return nullptr;
}

bool Number(const RunEvent::Value* value, double* number) {
  if (!value) return false;
  if (auto whole = std::get_if<std::int64_t>(value)) {
    *number = static_cast<double>(*whole);
    return true;
  }
  if (auto real = std::get_if<double>(value)) {
    *number = *real;
    return true;
  }
  if (auto flag = std::get_if<bool>(value)) {
    *number = *flag ? 1 : 0;
    return true;
  }
  return false;
}

std::string Text(const RunEvent::Value* value) {
  if (!value) return "";
  if (auto text = std::get_if<std::string>(value)) return *text;
  double number = 0;
  return Number(value, &number) ? NumberText(number) : "";
}

// A gnuplot string: single quotes, a quote doubled.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// What a timed event of the definition did, in a few words.
std::string EventLabel(const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::kDatum:
      return Text(FieldOf(event, "datum")) + " " +
             Text(FieldOf(event, "value"));
    case RunEventKind::kEngine:
      return "engine " + Text(FieldOf(event, "state"));
    case RunEventKind::kLever:
      return "lever " + Text(FieldOf(event, "lever"));
    case RunEventKind::kKey:
      return "key " + Text(FieldOf(event, "key"));
    case RunEventKind::kKeyInput:
      return std::string("keys ") +
             (Text(FieldOf(event, "enabled")) == "1" ? "on" : "off");
    case RunEventKind::kClick:
      return "click " + Text(FieldOf(event, "gauge"));
    case RunEventKind::kRadio:
      return "radio " + Text(FieldOf(event, "radio")) + " " +
             Text(FieldOf(event, "active"));
    default:
      return RunEventKindName(event.kind);
  }
}

}  // namespace

bool PlotEvents(const std::vector<RunEvent>& events, const std::string& output,
                std::string* error) {
  const std::string extension = fs::path(output).extension().string();
  if (extension != ".png" && extension != ".svg") {
    *error = "a plot is a .png or .svg file, not " + output;
    return false;
  }
  // Panels in the order their datums first appear; the throttle linkage in
  // one panel of its own.
  std::vector<Panel> panels;
  std::map<std::string, size_t> panelOf;
  std::map<double, std::vector<std::string>> marks;
  double end = 0;
  auto add = [&](const std::string& panel, const std::string& series, double t,
                 double value) {
    auto [found, added] = panelOf.emplace(panel, panels.size());
    if (added) panels.push_back({panel, {}});
    Panel& p = panels[found->second];
    auto s = std::find_if(p.series.begin(), p.series.end(),
                          [&](const Series& x) { return x.title == series; });
    if (s == p.series.end()) {
      p.series.push_back({series, {}});
      s = p.series.end() - 1;
    }
    s->points.emplace_back(t, value);
  };
  for (const RunEvent& event : events) {
    end = std::max(end, event.time);
    double value = 0;
    if (event.kind == RunEventKind::kPublished &&
        Number(FieldOf(event, "value"), &value)) {
      const std::string datum = Text(FieldOf(event, "receiver")) + "/" +
                                Text(FieldOf(event, "datum"));
      add(datum, event.source + ": " + datum, event.time, value);
    } else if (event.kind == RunEventKind::kThrottle) {
      if (Number(FieldOf(event, "lever"), &value)) {
        add("throttle", "lever", event.time, value);
      }
      if (Number(FieldOf(event, "engine_gets"), &value)) {
        add("throttle", "engine gets", event.time, value);
      }
    } else if (event.source == "(event)") {
      marks[event.time].push_back(EventLabel(event));
    }
  }
  if (panels.empty()) {
    *error = "the run published no values to plot";
    return false;
  }

  std::ostringstream script;
  const size_t rows = panels.size() + 1;
  const int height = static_cast<int>(150 * panels.size() + 260);
  if (extension == ".png") {
    script << "set terminal pngcairo size 1200," << height
           << " font 'sans,10'\n";
  } else {
    script << "set terminal svg size 1200," << height
           << " font 'sans,10' background '#ffffff'\n";
  }
  // Datum names such as p_gm are plain text, not markup.
  script << "set termoption noenhanced\n"
         << "set output " << Quoted(output) << "\n"
         << "set datafile missing 'nan'\n"
         << "set xrange [0:" << NumberText(end) << "]\n"
         << "set grid xtics ytics lc rgb '#dddddd'\n"
         << "set key top right opaque box\n"
         << "set lmargin 12\nset rmargin 4\n";
  for (size_t i = 0; i < panels.size(); ++i) {
    for (size_t j = 0; j < panels[i].series.size(); ++j) {
      script << "$d" << i << "_" << j << " << EOD\n";
      const auto& points = panels[i].series[j].points;
      for (const auto& [t, v] : points) {
        script << NumberText(t) << " " << NumberText(v) << "\n";
      }
      // Held until the end of the run.
      script << NumberText(end) << " " << NumberText(points.back().second)
             << "\n";
      script << "EOD\n";
    }
  }
  script << "set multiplot layout " << rows << ",1 title "
         << Quoted(
                "published values over simulated time (s); dashed lines: "
                "the definition's events")
         << "\n";
  // The top panel names the events; every panel marks them.
  std::string arrows;
  for (const auto& [t, labels] : marks) {
    arrows += "set arrow from " + NumberText(t) + ", graph 0 to " +
              NumberText(t) + ", graph 1 nohead dt 2 lc rgb '#999999'\n";
  }
  script << "set title 'events'\nset yrange [0:1]\nunset ytics\n"
         << "unset xtics\n";
  for (const auto& [t, labels] : marks) {
    std::string text;
    for (const std::string& label : labels) {
      text += (text.empty() ? "" : ", ") + label;
    }
    if (text.size() > 28) text = text.substr(0, 25) + "...";
    script << "set label " << Quoted(text) << " at " << NumberText(t)
           << ", 0.03 rotate by 90 font 'sans,8'\n";
  }
  script << arrows << "plot -1 notitle\n"
         << "unset label\nset ytics\nset xtics\nset autoscale y\n"
         << "set offsets 0, 0, graph 0.1, graph 0.1\n";
  const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
  for (size_t i = 0; i < panels.size(); ++i) {
    script << "set title " << Quoted(panels[i].title) << "\n";
    if (i + 1 == panels.size()) script << "set xlabel 'simulated time (s)'\n";
    script << "plot ";
    for (size_t j = 0; j < panels[i].series.size(); ++j) {
      script << (j ? ", " : "") << "$d" << i << "_" << j
             << " using 1:2 with steps lw 2 lc rgb '" << colours[j % 4]
             << "' title " << Quoted(panels[i].series[j].title);
    }
    script << "\n";
  }
  script << "unset multiplot\n";

  const fs::path scriptPath =
      fs::temp_directory_path() /
      ("standin-plot-" + std::to_string(std::hash<std::string>()(output)) +
       ".gp");
  {
    std::ofstream file(scriptPath, std::ios::binary);
    file << script.str();
    if (!file) {
      *error = "cannot write " + scriptPath.string();
      return false;
    }
  }
  std::error_code ignored;
  fs::remove(output, ignored);
  const std::string command = "gnuplot " + Quoted(scriptPath.string());
  const int status = std::system(command.c_str());
  fs::remove(scriptPath, ignored);
  if (status != 0 || fs::file_size(output, ignored) == 0 || ignored) {
    *error = "gnuplot could not draw " + output +
             " (is gnuplot, Debian's gnuplot-nox, installed?)";
    return false;
  }
  return true;
}

int PlotTrace(const std::string& trace, const std::string& output,
              std::ostream& out, std::ostream& err) {
  std::vector<RunEvent> events;
  std::string error;
  if (!ReadTrace(trace, &events, &error) ||
      !PlotEvents(events, output, &error)) {
    err << "standin: " << error << "\n";
    return 1;
  }
  out << "wrote " << output << "\n";
  return 0;
}

}  // namespace standin::cli
