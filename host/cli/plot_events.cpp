/*
 * Turns the events of a run into a gnuplot script and has gnuplot draw it as a PNG or SVG.
 * PlotTrace feeds each event it reads to EventPlot::Add, which sorts published and throttle values
 * into panels of series and the definition's own events into time marks. Draw then writes all of
 * that out as one script, runs gnuplot in a scratch folder and renames the finished picture into
 * place, so every Add must come before it. Text from the trace enters the script only through
 * Quoted, and errors and notes are escaped before they are printed.
 */
#include "plot_events.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "definition/trace_file.h"
#include "standin/number_text.h"
#include "standin/output_file.h"
#include "standin/terminal_text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace standin::cli {

namespace {

namespace fs = std::filesystem;

// Gives the first field of that name, or null when there is none; Number and Text both take the
// null. The pointer leads into the event and lasts no longer than it does.
const RunEvent::Value* FieldOf(const RunEvent& event, const char* name) {
  for (const RunEvent::Field& field : event.fields) {
    if (std::string(field.name) == name) return &field.value;
  }
  return nullptr;
}

// Leaves *number alone when it returns false. Text is not parsed, so a string holding digits is no
// number here; a flag becomes 1 or 0.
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

// A missing field gives an empty string, so labels and panel names are still built, with a gap
// where the field would be.
std::string Text(const RunEvent::Value* value) {
  if (!value) return "";
  if (auto text = std::get_if<std::string>(value)) return *text;
  double number = 0;
  return Number(value, &number) ? NumberText(number) : "";
}

// The length of the UTF-8 character starting at text[at], or 0 when the
// bytes there are not one (a stray continuation byte, an overlong or cut
// sequence, a surrogate).
size_t CharacterLength(const std::string& text, size_t at) {
  // Plain char may be signed, and then bytes from 0x80 up would compare as negative.
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned minimum = 0, code = 0;
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only codes past
  // 0x10FFFF, so they fall through to 0 along with continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the minimum of
  // 0x800, and F4 90 80 80 decodes to 0x110000.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// A trace's text as plain printable text of at most `limit` characters:
// control characters (C0, DEL, C1) are removed, broken UTF-8 becomes '?',
// and a cut is made between characters and marked with "...".
std::string PlainText(const std::string& text, size_t limit) {
  std::string plain;
  size_t characters = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterLength(text, at);
    std::string character = length ? text.substr(at, length) : "?";
    // Only one byte is skipped after a fault, so a good character right behind it is still found;
    // each bad byte gives its own '?'.
    at += length ? length : 1;
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    // C1 controls are U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F. Reading character[1]
    // is in range, because a character that starts with 0xC2 here has passed CharacterLength and
    // has two bytes.
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
    if (control) continue;
    // Reached only when one more printable character turns up, so a text of exactly `limit`
    // characters stays whole. With a limit of 28, the 29th character cuts the text to 25 and the
    // mark brings it back to 28.
    if (characters == limit) {
      // Three characters make room for the mark.
      size_t cut = plain.size();
      for (int dropped = 0; dropped < 3 && cut > 0; ++dropped) {
        // Steps back over continuation bytes to the lead byte, so that a whole character goes.
        do {
          --cut;
        } while (cut > 0 &&
                 (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80);
      }
      return plain.substr(0, cut) + "...";
    }
    plain += character;
    ++characters;
  }
  return plain;
}

// A gnuplot string of plain text: single quotes, in which gnuplot expands
// nothing (no backquoted commands, no macros, no escapes); a quote doubled.
std::string Quoted(const std::string& text, size_t limit) {
  std::string quoted = "'";
  // Quotes are doubled after the cut, so the cut can never split a pair. PlainText has also
  // removed line breaks, which would otherwise end the string and start a new script command.
  for (char c : PlainText(text, limit)) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// Both limits count characters, not bytes, and are applied before quotes are doubled.
constexpr size_t kTitleLength = 80;
constexpr size_t kLabelLength = 28;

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
    // A flag that is set reaches this as the text "1", by way of Number; anything else, a missing
    // field included, reads as off.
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

#if !defined(_WIN32)
// gnuplot from a system folder, looked for once: never through PATH, which
// may hold the aircraft's folder or the one the user stands in.
const std::string& GnuplotProgram() {
  // An empty result is kept as well: when no candidate fits, later calls do not search again.
  static const std::string program = [] {
    for (const char* candidate :
         {"/usr/bin/gnuplot", "/usr/local/bin/gnuplot", "/bin/gnuplot",
          "/opt/local/bin/gnuplot", "/opt/homebrew/bin/gnuplot"}) {
      struct stat status;
      if (stat(candidate, &status) == 0 && S_ISREG(status.st_mode) &&
          access(candidate, X_OK) == 0) {
        return std::string(candidate);
      }
    }
    return std::string();
  }();
  return program;
}

// Runs gnuplot on the script in `folder`, in that folder, with its output
// going to a log file there; its exit status, or -1 when it did not start
// or ended by a signal.
int RunGnuplot(const std::string& folder, const std::string& script,
               const std::string& log) {
  // Fetched before the fork because the first call runs the search and builds a string, which the
  // child must not do.
  const std::string& program = GnuplotProgram();
  // Everything the child needs is made before the fork: after it, the
  // child calls only what is safe there.
  std::vector<char*> arguments = {const_cast<char*>("gnuplot"),
                                  const_cast<char*>(script.c_str()), nullptr};
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    // The folder is entered first, since the log, the script and the picture are all named
    // relative to it. The child leaves by _exit, which neither flushes the parent's copied output
    // buffers nor runs its exit handlers.
    if (chdir(folder.c_str()) != 0 || input < 0) _exit(127);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0) {
      _exit(127);
    }
    // Returns only on failure, so the next line is reached only when gnuplot could not be started.
    execv(program.c_str(), arguments.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait while the child is still running; the wait is then taken up
  // again.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

// Empty when the output can be used. The extension is matched by case, so "a.PNG" is refused; Draw
// relies on only the two spellings getting through when it picks the terminal.
std::string PlotOutputFault(const std::string& output) {
  const std::string extension = fs::path(output).extension().string();
  if (extension != ".png" && extension != ".svg") {
    return "a plot is a .png or .svg file, not " + output;
  }
  const std::string fault = OutputPathFault(output);
  return fault.empty() ? ""
                       : "cannot write the plot " + output + ": it " + fault;
}

// Panels and series appear in the order their first points arrive. Once a limit is reached, those
// already there go on taking points and only new names are turned away, to be reported by Draw.
void EventPlot::AddPoint(const std::string& panel, const std::string& series,
                         double t, double value) {
  auto found = panelOf_.find(panel);
  if (found == panelOf_.end()) {
    if (panels_.size() == kPlotPanels) {
      panelsLeftOut_.insert(panel);
      return;
    }
    // The map holds an index rather than a pointer, because panels_ may move its elements as it
    // grows.
    found = panelOf_.emplace(panel, panels_.size()).first;
    panels_.push_back({panel, {}});
  }
  Panel& p = panels_[found->second];
  auto s = std::find_if(p.series.begin(), p.series.end(),
                        [&](const Series& x) { return x.title == series; });
  if (s == p.series.end()) {
    if (p.series.size() == kPlotSeriesPerPanel) {
      seriesLeftOut_.insert(series);
      return;
    }
    p.series.push_back({series, {}});
    // push_back may have moved the series, so the iterator is taken afresh.
    s = p.series.end() - 1;
  }
  s->points.emplace_back(t, value);
}

void EventPlot::Add(const RunEvent& event) {
  // Counts every event, even one that draws nothing, so that the time axis covers the whole run.
  end_ = std::max(end_, event.time);
  double value = 0;
  if (event.kind == RunEventKind::kPublished &&
      Number(FieldOf(event, "value"), &value)) {
    // The panel is named by receiver and datum, the series by source as well, so several sources
    // publishing the same datum are drawn together for comparison.
    const std::string datum =
        Text(FieldOf(event, "receiver")) + "/" + Text(FieldOf(event, "datum"));
    AddPoint(datum, event.source + ": " + datum, event.time, value);
  } else if (event.kind == RunEventKind::kThrottle) {
    // The two fields are read independently: an event with only one of them still adds its point.
    if (Number(FieldOf(event, "lever"), &value)) {
      AddPoint("throttle", "lever", event.time, value);
    }
    if (Number(FieldOf(event, "engine_gets"), &value)) {
      AddPoint("throttle", "engine gets", event.time, value);
    }
  } else if (event.source == "(event)") {
    // Events at exactly the same time share one mark and one label.
    auto mark = marks_.find(event.time);
    if (mark == marks_.end()) {
      if (marks_.size() == kPlotMarks) {
        // Counts events rather than times: three events at one refused time add 3.
        ++marksLeftOut_;
        return;
      }
      mark = marks_.emplace(event.time, "").first;
    }
    // The label is cut short when drawn: a few events say enough.
    if (mark->second.size() <= 4 * kLabelLength) {
      // The bound is in bytes: 4 * 28 = 112 is what 28 characters of four bytes take up.
      mark->second += (mark->second.empty() ? "" : ", ") + EventLabel(event);
    }
  }
}

// Notes are added only once the picture is in place; on failure *error says why.
bool EventPlot::Draw(const std::string& output, std::vector<std::string>* notes,
                     std::string* error) const {
  *error = PlotOutputFault(output);
  if (!error->empty()) return false;
  // Marks alone do not make a plot; at least one panel is needed.
  if (panels_.empty()) {
    *error = "the run published no values to plot";
    return false;
  }
  const std::string extension = fs::path(output).extension().string();
  std::ostringstream script;
  // One row more than there are panels, for the events at the top. Two panels give 3 rows and a
  // height of 150 * 2 + 260 = 560.
  const size_t rows = panels_.size() + 1;
  const int height = static_cast<int>(150 * panels_.size() + 260);
  if (extension == ".png") {
    script << "set terminal pngcairo size 1200," << height
           << " font 'sans,10'\n";
  } else {
    script << "set terminal svg size 1200," << height
           << " font 'sans,10' background '#ffffff'\n";
  }
  // Datum names such as p_gm are plain text, not markup. The picture is
  // drawn in the scratch folder and moved into place when complete.
  script << "set termoption noenhanced\n"
         << "set output 'picture" << extension << "'\n"
         << "set datafile missing 'nan'\n"
         << "set xrange [0:" << NumberText(end_) << "]\n"
         << "set grid xtics ytics lc rgb '#dddddd'\n"
         << "set key top right opaque box\n"
         << "set lmargin 12\nset rmargin 4\n";
  // Each series becomes a named data block, numbered by panel and series: $d1_0 is the first
  // series of the second panel. The plot commands below must use the same numbering.
  for (size_t i = 0; i < panels_.size(); ++i) {
    for (size_t j = 0; j < panels_[i].series.size(); ++j) {
      script << "$d" << i << "_" << j << " << EOD\n";
      const auto& points = panels_[i].series[j].points;
      // A series always has a point, since AddPoint makes one only to put a point into it;
      // points.back() below depends on that.
      for (const auto& [t, v] : points) {
        script << NumberText(t) << " " << NumberText(v) << "\n";
      }
      // Held until the end of the run.
      script << NumberText(end_) << " " << NumberText(points.back().second)
             << "\n";
      script << "EOD\n";
    }
  }
  // Each plot command fills the next row, so their number must stay equal to `rows`: one for the
  // events and one per panel.
  script << "set multiplot layout " << rows << ",1 title "
         << Quoted(
                "published values over simulated time (s); dashed lines: "
                "the definition's events",
                kTitleLength)
         << "\n";
  // The top panel names the events; every panel marks them.
  std::string arrows;
  // "graph 0" to "graph 1" spans the panel's full height whatever its values are. The arrows are
  // set once, before the first plot, and never unset, so the later panels show them too.
  for (const auto& [t, labels] : marks_) {
    arrows += "set arrow from " + NumberText(t) + ", graph 0 to " +
              NumberText(t) + ", graph 1 nohead dt 2 lc rgb '#999999'\n";
  }
  script << "set title 'events'\nset yrange [0:1]\nunset ytics\n"
         << "unset xtics\n";
  for (const auto& [t, labels] : marks_) {
    script << "set label " << Quoted(labels, kLabelLength) << " at "
           << NumberText(t) << ", 0.03 rotate by 90 font 'sans,8'\n";
  }
  // The line at -1 lies outside the range 0 to 1, so this draws an empty frame holding just the
  // labels and arrows. Labels, hidden tics and the fixed range are then undone for the value
  // panels.
  script << arrows << "plot -1 notitle\n"
         << "unset label\nset ytics\nset xtics\nset autoscale y\n"
         << "set offsets 0, 0, graph 0.1, graph 0.1\n";
  const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
  for (size_t i = 0; i < panels_.size(); ++i) {
    script << "set title " << Quoted(panels_[i].title, kTitleLength) << "\n";
    // The panels share one time range, so only the bottom one names the axis.
    if (i + 1 == panels_.size()) {
      script << "set xlabel 'simulated time (s)'\n";
    }
    script << "plot ";
    for (size_t j = 0; j < panels_[i].series.size(); ++j) {
      script << (j ? ", " : "") << "$d" << i << "_" << j
             << " using 1:2 with steps lw 2 lc rgb '" << colours[j % 4]
             << "' title " << Quoted(panels_[i].series[j].title, kTitleLength);
    }
    script << "\n";
  }
  script << "unset multiplot\n";
#if defined(_WIN32)
  *error =
      "the Windows build does not draw plots; draw the trace with the "
      "Linux build's standin plot";
  (void)notes;
  return false;
#else
  if (GnuplotProgram().empty()) {
    *error = "cannot draw " + output +
             ": gnuplot was not found in /usr/bin or /usr/local/bin (Debian's "
             "gnuplot-nox provides it)";
    return false;
  }

  // gnuplot works in a folder of its own beside the picture, made new for
  // it, so that no name it writes can be someone else's file.
  const fs::path folder = fs::path(output).parent_path();
  // Lying beside the picture also keeps the final rename within one file system, as a rule. A bare
  // file name has no parent path, hence the ".".
  const std::string scratch =
      MakeScratchFolder(folder.empty() ? "." : folder.string(), error);
  if (scratch.empty()) return false;
  // Removes the folder on every return from here on, whether the picture was moved out or drawing
  // failed.
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{scratch};
  {
    // The inner scope closes the file, and so flushes it, before gnuplot opens it.
    std::ofstream file(fs::path(scratch) / "plot.gp", std::ios::binary);
    file << script.str();
    if (!file) {
      *error = "cannot write gnuplot's script in " + scratch;
      return false;
    }
  }
  const int status = RunGnuplot(scratch, "plot.gp", "gnuplot.log");
  const fs::path picture = fs::path(scratch) / ("picture" + extension);
  std::error_code failure;
  // An exit status of 0 is not enough: the picture must also exist and hold something.
  const uintmax_t size = fs::file_size(picture, failure);
  if (status != 0 || failure || size == 0) {
    *error = "gnuplot (" + GnuplotProgram() + ") could not draw " + output +
             (status < 0 ? ": it did not start or was stopped"
                         : ": it ended with status " + std::to_string(status));
    return false;
  }
  // Checked again because the path may have changed while gnuplot ran. The rename replaces an
  // older picture in one step, so a failed drawing leaves that one as it was.
  const std::string fault = OutputPathFault(output);
  if (!fault.empty() || std::rename(picture.string().c_str(), output.c_str())) {
    *error = "cannot put the plot in place at " + output +
             (fault.empty() ? "" : ": it " + fault);
    return false;
  }
  if (!panelsLeftOut_.empty()) {
    notes->push_back("the plot shows the first " + std::to_string(kPlotPanels) +
                     " datums; " + std::to_string(panelsLeftOut_.size()) +
                     " more were left out");
  }
  if (!seriesLeftOut_.empty()) {
    notes->push_back("a panel shows at most " +
                     std::to_string(kPlotSeriesPerPanel) + " plug-ins; " +
                     std::to_string(seriesLeftOut_.size()) +
                     " more series were left out");
  }
  if (marksLeftOut_ > 0) {
    notes->push_back("the plot marks the events of the first " +
                     std::to_string(kPlotMarks) + " times; " +
                     std::to_string(marksLeftOut_) +
                     " more events were left out");
  }
  return true;
#endif
}

// Returns the exit status, 0 or 1. The output's name is checked before the trace is read, so a
// wrong extension is reported without reading it, and events go straight into the plot instead of
// being gathered in a list first.
int PlotTrace(const std::string& trace, const std::string& output,
              std::ostream& out, std::ostream& err) {
  std::string error = PlotOutputFault(output);
  EventPlot plot;
  std::vector<std::string> notes;
  if (!error.empty() ||
      !ReadTrace(
          trace, [&plot](RunEvent&& event) { plot.Add(event); }, &error) ||
      !plot.Draw(output, &notes, &error)) {
    // A trace's texts come from plug-ins and aircraft: shown escaped.
    err << "standin: " << TerminalText(error) << "\n";
    return 1;
  }
  for (const std::string& note : notes)
    err << "standin: note: " << TerminalText(note) << "\n";
  out << "wrote " << TerminalText(output) << "\n";
  return 0;
}

}  // namespace standin::cli
