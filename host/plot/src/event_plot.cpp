/*
 * Turns the events of a run into one gnuplot picture. Events are added one at a time, in time
 * order, and sorted into three stores: panels of series, spans of sounds, and marks for the
 * definition's own events, with caps that record what they turn away. Drawing leaves these stores
 * alone: a writer first works out the height of the whole picture, then writes settings, data and
 * panels from the top down while a running offset says where the next panel goes. The finished
 * script runs in a child process inside a scratch folder, and the picture is renamed into place
 * only when gnuplot ended well and left a file that is not empty. Text from the events passes
 * through one cleaning and quoting step before it enters the script.
 */
#include "plot/event_plot.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "standin/code_names.h"
#include "support/number_text.h"
#include "support/output_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace standin::plot {

namespace {

namespace fs = std::filesystem;

// The pointer leads into the event, so it is good only as long as the event is. A missing field
// gives null, which Number and Text both accept, so callers need no check of their own.
const RunEvent::Value* FieldOf(const RunEvent& event, const char* name) {
  for (const RunEvent::Field& field : event.fields) {
    if (std::string(field.name) == name) return &field.value;
  }
  return nullptr;
}

// On false the caller's number is left as it was, so a default set beforehand survives a missing
// field or a text value. A flag counts as 1 or 0.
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

// A flag goes through Number too, so true is formatted as the number 1; WordsFor compares with "1"
// for that reason. A missing field reads as empty text.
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
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned minimum = 0, code = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte characters start at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // This has to come before the loop, which reads length - 1 bytes past the lead without looking
  // at the end of the text.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts with code 0x2, becomes 0x82 and then
    // 0x20AC, which is above the minimum of 0x800, so the length is 3.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum refuses a code written in more bytes than it needs: E0 80 80 decodes to 0, below
  // 0x800.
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
    // A broken sequence costs one byte and gives one '?', and the next byte is tried afresh, so a
    // good character right after a bad byte is kept.
    std::string character = length ? text.substr(at, length) : "?";
    at += length ? length : 1;
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    // C1 controls are the two-byte characters C2 80 to C2 9F. Reading character[1] is in range
    // because a lead of 0xC2 gets here only as part of a complete two-byte character.
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
    if (control) continue;
    // The limit is tested only when one more visible character turns up, so a text of exactly
    // `limit` characters stays whole. With a limit of 16, a longer text keeps 13 characters and
    // gains the three dots.
    if (characters == limit) {
      // Three characters make room for the mark.
      size_t cut = plain.size();
      for (int dropped = 0; dropped < 3 && cut > 0; ++dropped) {
        // Steps back over continuation bytes to the character's lead byte, so a character of
        // several bytes is dropped as a whole.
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
  // Cleaning comes first, so no line break can end the string early, and the cut is made before
  // quotes are doubled, so it can't split a pair. The text it's gives 'it''s'; the limit does not
  // count the added quotes.
  std::string quoted = "'";
  for (char c : PlainText(text, limit)) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// Counted in characters before quoting; used for the heading, the panel names and the legend
// entries.
constexpr size_t kTitleLength = 100;
constexpr size_t kTickLabelLength = 16;

// The picture's layout in pixels: the time axis is at the same place in
// every panel, with room on the right for the legends.
constexpr int kWidth = 1200;
// The time axis is kAreaRight - kAreaLeft = 850 pixels long. The spacing of event labels is worked
// out from the same difference, so both follow when either edge moves.
constexpr int kAreaLeft = 110;
constexpr int kAreaRight = 960;
constexpr int kHeadingHeight = 64;
constexpr int kPanelHeader = 28;  // a panel's name above its area
constexpr int kStripArea = 220;   // at most; as tall as its longest label
constexpr double kLabelCharacterPixels = 6.5;
constexpr int kPanelArea = 100;
constexpr int kTickRoom = 24;  // the time axis' numbers below an area
constexpr int kBottomRoom = 44;

// There are as many colours as a panel may have series, so no two lines of one panel share a
// colour; raising kPlotSeriesPerPanel alone would make them repeat.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};

// What a timed event of the definition did, alone and counted with others
// of its kind and target.
struct EventWords {
  // The key decides which events are counted together. The plural is written after a number, as in
  // "3 times lever 0.5", so it must read well there.
  std::string key, single, plural;
};

EventWords WordsFor(const RunEvent& event) {
  double number = 0;
  // A field that is missing or holds text counts as 0.
  const auto whole = [&](const char* name) {
    return Number(FieldOf(event, name), &number) ? static_cast<int>(number) : 0;
  };
  switch (event.kind) {
    case RunEventKind::kDatum: {
      const std::string datum = Text(FieldOf(event, "datum"));
      const std::string words =
          DatumWords(Text(FieldOf(event, "receiver")), datum);
      // The value is part of the key, so setting one datum to two different values gives two
      // entries rather than a count of 2. Data without known words are shown by their bare tag.
      const std::string single =
          (words.empty() ? datum : words) + " " + Text(FieldOf(event, "value"));
      return {single, single, "times " + single};
    }
    case RunEventKind::kEngine: {
      const std::string single = "engine " + Text(FieldOf(event, "engine")) +
                                 " state " + Text(FieldOf(event, "state"));
      return {single, single, "times " + single};
    }
    case RunEventKind::kLever: {
      const std::string single = "lever " + Text(FieldOf(event, "lever"));
      return {single, single, "times " + single};
    }
    case RunEventKind::kKey: {
      const std::string key = KeyText(whole("key"));
      return {key, key, "presses of " + key};
    }
    case RunEventKind::kKeyInput: {
      const std::string single =
          Text(FieldOf(event, "enabled")) == "1" ? "keys on" : "keys off";
      return {single, single, "times " + single};
    }
    case RunEventKind::kClick: {
      const std::string gauge = Text(FieldOf(event, "gauge"));
      // The key leaves out the kind of click, so different clicks on one gauge are counted
      // together; the kind is told only when there was a single click.
      return {"click " + gauge, ClickText(whole("click")) + " on " + gauge,
              "clicks on " + gauge};
    }
    case RunEventKind::kRadio: {
      const std::string single =
          RadioText(whole("radio")) + " " + Text(FieldOf(event, "active"));
      return {single, single, "times " + single};
    }
    default: {
      const std::string single = RunEventKindName(event.kind);
      return {single, single, single + "s"};
    }
  }
}

// The last part of a sound's name: "canopy.wav" for "sound\canopy.wav".
std::string ShortSoundName(const std::string& name) {
  // Either slash separates folders. A name that ends in one is kept whole, as nothing would be
  // left of it. Sounds of the same last part in different folders end up in one row, since Add
  // looks rows up by this short name.
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos || slash + 1 == name.size()
             ? name
             : name.substr(slash + 1);
}

// Ticks for a panel's value axis: at most `most` steps of 1, 2, 2.5 or 5
// times a power of ten (whole numbers for whole data) from `low` to `high`.
struct Ticks {
  double low, high, step;
};

Ticks NiceTicks(double least, double most, bool whole, int steps) {
  // Flat data gets a range around it, or the step would be zero: a constant whole 5 is widened to
  // 4 to 6, and a constant 50 by a tenth to 45 to 55.
  if (!(most > least)) {
    const double size = std::max(whole ? 1.0 : 1e-9, std::fabs(least) * 0.1);
    least -= size;
    most += size;
  }
  // For whole data from 0 to 7 in four steps, raw is 1.75 and magnitude 1; the first multiple that
  // reaches it is 2, so the ticks run from 0 to 8 by 2.
  const double raw = (most - least) / steps;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // 2.5 and 0.25 are no steps for whole numbers, but 25 is, so 2.5 is allowed from a magnitude
    // of 10 up.
    if (whole && m == 2.5 && magnitude < 10) continue;
    // The small tolerance keeps a raw step that rounding left a hair above a round number from
    // moving on to the next larger step.
    if (m * magnitude >= raw * (1 - 1e-9)) {
      step = m * magnitude;
      break;
    }
  }
  // Whole data over a narrow range could get a step below 1, which would repeat labels printed
  // without decimals: 4 to 6 gives 0.5 here and is raised to 1.
  if (whole) step = std::max(1.0, std::round(step));
  // Both ends move outward to a multiple of the step. The tolerance keeps an end that already lies
  // on a multiple from being pushed a whole step further by rounding.
  const double low = std::floor(least / step + 1e-9) * step;
  const double high = std::ceil(most / step - 1e-9) * step;
  return {low, high > low ? high : low + step, step};
}

// The layout counts pixels down from the top, while gnuplot's screen coordinates run from 0 at the
// bottom to 1 at the top. In a picture 320 pixels high, 64 pixels down is 0.8.
double ScreenY(int pixelsFromTop, int height) {
  return 1.0 - static_cast<double>(pixelsFromTop) / height;
}

// Five significant digits place a point well within a pixel at this width: 110 of 1200 is written
// "screen 0.091667".
std::string Screen(double fraction) {
  std::ostringstream text;
  text.precision(5);
  text << "screen " << fraction;
  return text.str();
}

#if !defined(_WIN32)
// gnuplot from a system folder, looked for once: never through PATH, which
// may hold the aircraft's folder or the one the user stands in.
const std::string& GnuplotProgram() {
  // The search runs on the first call and its result, found or empty, is kept until the process
  // ends. Draw turns an empty result into an error before RunGnuplot is reached.
  static const std::string program = [] {
    for (const char* candidate :
         {"/usr/bin/gnuplot", "/usr/local/bin/gnuplot", "/bin/gnuplot",
          "/opt/local/bin/gnuplot", "/opt/homebrew/bin/gnuplot"}) {
      struct stat status;
      // stat follows symbolic links, so a link to a regular executable file is accepted.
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
  // Fetched before the fork because the first call may run the search and allocate memory.
  const std::string& program = GnuplotProgram();
  // Everything the child needs is made before the fork: after it, the
  // child calls only what is safe there.
  std::vector<char*> arguments = {const_cast<char*>("gnuplot"),
                                  const_cast<char*>(script.c_str()), nullptr};
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Gives gnuplot an empty standard input, so it can't wait for a terminal or read what was
    // meant for the host.
    const int input = open("/dev/null", O_RDONLY);
    if (chdir(folder.c_str()) != 0 || input < 0) _exit(127);
    // The name is relative and opened after chdir, so the log lands in the scratch folder. O_EXCL
    // makes the open fail if the name exists already, links included.
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0) {
      _exit(127);
    }
    execv(program.c_str(), arguments.data());
    // Reached only when execv failed. _exit leaves without flushing the stream buffers copied from
    // the parent or running its exit handlers. The parent sees status 127 here, not -1.
    _exit(127);
  }
  int status = 0;
  // A signal handled by the host can interrupt the wait; without the retry the child would be left
  // unreaped and its result lost.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

std::string PlotOutputFault(const std::string& output) {
  // The comparison is exact, so ".PNG" is refused. Script relies on one of these two extensions
  // having been chosen.
  const std::string extension = fs::path(output).extension().string();
  if (extension != ".png" && extension != ".svg") {
    return "a plot is a .png or .svg file, not " + output;
  }
  const std::string fault = OutputPathFault(output);
  return fault.empty() ? ""
                       : "cannot write the plot " + output + ": it " + fault;
}

std::string DatumWords(const std::string& receiver, const std::string& datum) {
  // Keys are the receiver's and the datum's text joined by a slash, the same form Add uses to name
  // a panel.
  static const std::map<std::string, std::string> words = {
      {"indn/hyso", "hydraulic pressure"},
      {"indn/pcom", "COM active frequency (1/100 MHz)"},
      {"indn/pcsb", "COM standby frequency (1/100 MHz)"},
      {"indn/padf", "ADF frequency (kHz)"},
      {"indn/ptdr", "transponder code"},
      {"indn/p_gm", "load factor (g)"},
      {"indn/kx9r", "engine primed (1: yes)"},
      {"indn/suct", "suction"},
      {"indx/gear", "landing gear lever"},
      {"indx/supc", "supercharger stage"},
      {"indx/prim", "primer strokes"},
  };
  const auto found = words.find(receiver + "/" + datum);
  return found == words.end() ? "" : found->second;
}

void EventPlot::AddPoint(const std::string& panel,
                         const std::string& panelTitle,
                         const std::string& series, double t, double value) {
  auto found = panelOf_.find(panel);
  if (found == panelOf_.end()) {
    // The cap stops new panels only; those already there go on taking points. The names left out
    // are kept in a set, so a datum counts once however often it was published.
    if (panels_.size() == kPlotPanels) {
      panelsLeftOut_.insert(panel);
      return;
    }
    // The index stored is the place the next line fills, so the two must stay together. Panels are
    // not removed or reordered, which keeps the indexes in panelOf_ valid.
    found = panelOf_.emplace(panel, panels_.size()).first;
    panels_.push_back({panelTitle, {}});
  }
  Panel& p = panels_[found->second];
  auto s = std::find_if(p.series.begin(), p.series.end(),
                        [&](const Series& x) { return x.title == series; });
  if (s == p.series.end()) {
    if (p.series.size() == kPlotSeriesPerPanel) {
      seriesLeftOut_.insert(panel + " " + series);
      return;
    }
    // The new series gets its first point below, so no series is ever empty; ScriptWriter::Data
    // takes points.back() without a check on the strength of that.
    p.series.push_back({series, {}});
    // push_back may have moved the series, so the iterator is taken anew.
    s = p.series.end() - 1;
  }
  // A value set twice in one instant is drawn as the last one.
  if (!s->points.empty() && s->points.back().first == t) {
    s->points.back().second = value;
  } else {
    s->points.emplace_back(t, value);
  }
}

void EventPlot::AddMark(const RunEvent& event) {
  auto mark = marks_.find(event.time);
  if (mark == marks_.end()) {
    // The cap is on distinct times. An event at a time already marked is still counted there,
    // while one at a new time beyond the cap adds to marksLeftOut_.
    if (marks_.size() == kPlotMarks) {
      ++marksLeftOut_;
      return;
    }
    mark = marks_.emplace(event.time, std::vector<Happening>()).first;
  }
  EventWords words = WordsFor(event);
  auto same =
      std::find_if(mark->second.begin(), mark->second.end(),
                   [&](const Happening& h) { return h.key == words.key; });
  if (same == mark->second.end()) {
    mark->second.push_back({words.key, words.single, words.plural, 1});
  } else {
    ++same->count;
  }
}

void EventPlot::Add(const RunEvent& event) {
  end_ = std::max(end_, event.time);
  double value = 0;
  // A case that returns is drawn in its panel or row only; one that breaks goes on to the end,
  // where an event of the definition also gets a mark. A new kind of timed event must therefore
  // not return.
  switch (event.kind) {
    case RunEventKind::kRun:
      aircraft_ = Text(FieldOf(event, "aircraft"));
      definition_ = Text(FieldOf(event, "definition"));
      clock_ = Text(FieldOf(event, "clock"));
      // A stop that is missing, zero, negative or not finite leaves stop_ unset, and EndTime then
      // falls back on the latest time seen.
      if (Number(FieldOf(event, "stop"), &value) && std::isfinite(value) &&
          value > 0) {
        stop_ = value;
      }
      if (Number(FieldOf(event, "step"), &value) && std::isfinite(value)) {
        step_ = value;
      }
      return;
    case RunEventKind::kPublished:
      // A published value that is text has no place on an axis and is passed over.
      if (Number(FieldOf(event, "value"), &value)) {
        const std::string receiver = Text(FieldOf(event, "receiver"));
        const std::string datum = Text(FieldOf(event, "datum"));
        const std::string tag = receiver + "/" + datum;
        const std::string words = DatumWords(receiver, datum);
        AddPoint(tag, words.empty() ? tag : words + " \u2014 " + tag,
                 event.source, event.time, value);
      }
      return;
    case RunEventKind::kThrottle:
      if (Number(FieldOf(event, "lever"), &value)) {
        AddPoint("throttle", "throttle: the lever and what the engine gets",
                 "lever", event.time, value);
      }
      if (Number(FieldOf(event, "engine_gets"), &value)) {
        AddPoint("throttle", "throttle: the lever and what the engine gets",
                 "engine gets", event.time, value);
      }
      return;
    case RunEventKind::kKeyframe:
      if (Number(FieldOf(event, "keyframe"), &value)) {
        AddPoint("keyframes", "animated parts: the keyframe each one shows",
                 Text(FieldOf(event, "part")), event.time, value);
      }
      return;
    case RunEventKind::kObjectCreated:
    case RunEventKind::kObjectDestroyed:
      // A running count, so the curve is right only when creations and destructions arrive in the
      // order they happened.
      objectsAlive_ += event.kind == RunEventKind::kObjectCreated ? 1 : -1;
      AddPoint("objects", "world objects alive", "alive", event.time,
               objectsAlive_);
      return;
    case RunEventKind::kRadioTuned:
    case RunEventKind::kRadio: {
      double kind = 0;
      // Leaves by break, not return, so a timed radio event without usable numbers still gets its
      // mark.
      if (!Number(FieldOf(event, "radio"), &kind) ||
          !Number(FieldOf(event, "active"), &value)) {
        break;
      }
      const int radio = static_cast<int>(kind);
      AddPoint("radio " + std::to_string(radio),
               RadioText(radio) + " radio: the active frequency tuned",
               event.kind == RunEventKind::kRadio ? "set by the definition"
                                                  : "tuned by " + event.source,
               event.time, value);
      break;
    }
    case RunEventKind::kSoundPlayed: {
      const std::string name = ShortSoundName(Text(FieldOf(event, "sound")));
      auto sound = std::find_if(sounds_.begin(), sounds_.end(),
                                [&](const Sound& s) { return s.name == name; });
      // A sound beyond the cap is remembered by name and returns before its length can stretch the
      // time axis.
      if (sound == sounds_.end()) {
        if (sounds_.size() == kPlotSounds) {
          soundsLeftOut_.insert(name);
          return;
        }
        sounds_.push_back({name, {}});
        sound = sounds_.end() - 1;
      }
      double seconds = 0;
      Number(FieldOf(event, "seconds"), &seconds);
      // An unknown length gives a span of no width, which SoundPanel still shows as a dot at its
      // start.
      if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
      sound->spans.emplace_back(event.time, event.time + seconds);
      // Makes room for a sound that outlasts the last event: one of 2.5 s started at 3 s moves the
      // end to 5.5 s. The bound keeps an absurd length from squeezing the rest of the picture
      // flat.
      end_ = std::max(end_, std::min(event.time + seconds, 1e9));
      return;
    }
    case RunEventKind::kSoundStopped:
    case RunEventKind::kSoundEnded: {
      const std::string name = ShortSoundName(Text(FieldOf(event, "sound")));
      for (Sound& sound : sounds_) {
        // Only the latest span is shortened, and never lengthened: a sound of 10 s started at 3 s
        // is held as 3 to 13 and becomes 3 to 5 when stopped at 5 s. A sound the cap left out
        // matches nothing.
        if (sound.name == name && !sound.spans.empty()) {
          sound.spans.back().second =
              std::min(sound.spans.back().second, event.time);
        }
      }
      return;
    }
    default:
      break;
  }
  // Events that the definition caused carry this source; the same kinds from other sources get no
  // mark.
  if (event.source == "(event)") AddMark(event);
}

// A stop time from the heading wins over the latest event, so a run that ended early still shows
// its planned length. The result can be 0, which callers that divide by it replace with 1.
double EventPlot::EndTime() const { return stop_ ? *stop_ : end_; }

std::vector<EventPlot::EventLabel> EventPlot::EventLabels(
    double widthPixels) const {
  const double end = EndTime() > 0 ? EndTime() : 1;
  const auto pixel = [&](double t) { return t / end * widthPixels; };
  // Instants too close to be labelled apart share the label of the first.
  std::vector<std::pair<double, std::vector<Happening>>> groups;
  // The distance is measured from the group's first instant, not from the previous one, so a dense
  // row of events can't grow into one endless group. At 8.5 pixels a second, events at 1 and 2 s
  // share a label and one at 3 s, 17 pixels from the first, starts the next.
  for (const auto& [t, happenings] : marks_) {
    if (groups.empty() ||
        pixel(t) - pixel(groups.back().first) >= kPlotLabelPixels) {
      groups.emplace_back(t, std::vector<Happening>());
    }
    std::vector<Happening>& together = groups.back().second;
    for (const Happening& h : happenings) {
      auto same =
          std::find_if(together.begin(), together.end(),
                       [&](const Happening& o) { return o.key == h.key; });
      if (same == together.end()) {
        together.push_back(h);
      } else {
        same->count += h.count;
      }
    }
  }
  // Each line holds parts "a, b"; what does not fit in the lines there is
  // room for is counted on the last one ("+3 more").
  using Part = std::pair<std::string, size_t>;  // words, events
  const auto join = [](const std::vector<Part>& parts) {
    std::string text;
    for (const Part& part : parts) {
      text += (text.empty() ? "" : ", ") + part.first;
    }
    return text;
  };
  // Counts bytes, so text with characters of several bytes fills a line sooner. A part that starts
  // a line is placed without this test.
  const auto fits = [](const std::string& text) {
    return text.size() <= kPlotLabelLength;
  };
  std::vector<EventLabel> labels;
  for (size_t g = 0; g < groups.size(); ++g) {
    const double room =
        (g + 1 < groups.size() ? pixel(groups[g + 1].first) : widthPixels) -
        pixel(groups[g].first);
    // A line takes 14 pixels of width because labels stand upright: 50 pixels before the next
    // label give three lines.
    const size_t most =
        std::max<size_t>(1, static_cast<size_t>(room / kPlotLabelPixels));
    std::vector<std::vector<Part>> lines;
    size_t more = 0;
    for (const Happening& h : groups[g].second) {
      const Part part{
          PlainText(h.count == 1 ? h.single
                                 : std::to_string(h.count) + " " + h.plural,
                    kPlotLabelLength),
          h.count};
      // Once something has been left off, everything after it is only counted, so a short later
      // part can't slip in ahead of a longer one that was skipped. The count is of events, not of
      // phrases.
      if (more > 0) {
        more += h.count;
      } else if (!lines.empty() &&
                 fits(join(lines.back()) + ", " + part.first)) {
        lines.back().push_back(part);
      } else if (lines.size() < most) {
        lines.push_back({part});
      } else {
        more += h.count;
      }
    }
    EventLabel label{groups[g].first, {}};
    for (size_t i = 0; i < lines.size(); ++i) {
      std::vector<Part>& parts = lines[i];
      if (i + 1 == lines.size() && more > 0) {
        const auto counted = [&] {
          return "+" + std::to_string(more) + " more";
        };
        // Parts give way from the end until the count fits, and each one dropped raises the count.
        // "engine 1 state 2, lever 0.5" with ", +3 more" is 36 characters, over 32, so the lever
        // goes and the line reads "engine 1 state 2, +4 more".
        while (!parts.empty() && !fits(join(parts) + ", " + counted())) {
          more += parts.back().second;
          parts.pop_back();
        }
        label.lines.push_back(parts.empty() ? counted()
                                            : join(parts) + ", " + counted());
      } else {
        label.lines.push_back(join(parts));
      }
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

// The script of one picture, written from the top down: the settings, the
// data, the heading, then each panel in its place below the one before.
class EventPlot::ScriptWriter {
 public:
  // Everything that decides the height is settled here, before any text is written, because each
  // vertical position in the script is a fraction of that height.
  ScriptWriter(const EventPlot& plot, std::vector<size_t> shown)
      : plot_(plot),
        shown_(std::move(shown)),
        end_(plot.EndTime() > 0 ? plot.EndTime() : 1),
        soundArea_(std::max(60, 22 * static_cast<int>(plot.sounds_.size()))),
        labels_(plot.EventLabels(kAreaRight - kAreaLeft)),
        stripArea_(StripArea(labels_)),
        height_(Height()),
        plotsLeft_(shown_.size() + (plot.sounds_.empty() ? 0 : 1)) {}

  // The strip comes before EventTimes because it ends by clearing all arrows, which would take the
  // dashed lines with it. Panels must be written in the order shown, as each one moves top_ down
  // for the next.
  std::string Write(const std::string& extension) {
    Settings(extension);
    Data();
    Heading();
    if (!plot_.marks_.empty()) EventStrip();
    EventTimes();
    for (size_t i : shown_) ValuePanel(i);
    if (!plot_.sounds_.empty()) SoundPanel();
    script_ << "unset multiplot\n";
    return script_.str();
  }

 private:
  // The strip is as tall as its longest label, up to kStripArea.
  static int StripArea(const std::vector<EventLabel>& labels) {
    size_t longest = 0;
    for (const EventLabel& label : labels) {
      for (const std::string& line : label.lines) {
        longest = std::max(longest, line.size());
      }
    }
    // The text runs upward, so its length sets the height: 24 characters need 156 + 30 = 186
    // pixels, while 32 would need 238 and are held to 220.
    return std::min(kStripArea, static_cast<int>(static_cast<double>(longest) *
                                                 kLabelCharacterPixels) +
                                    30);
  }

  // Must add up exactly what EventStrip, ValuePanel and SoundPanel add to top_; a difference would
  // shift panels or push the last one off the picture. Two value panels alone take 64 + 2 * 152 +
  // 44 = 412 pixels.
  int Height() const {
    const int panelHeight = kPanelHeader + kPanelArea + kTickRoom;
    return kHeadingHeight +
           (plot_.marks_.empty() ? 0 : kPanelHeader + stripArea_ + 12) +
           static_cast<int>(shown_.size()) * panelHeight +
           (plot_.sounds_.empty() ? 0 : kPanelHeader + soundArea_ + kTickRoom) +
           kBottomRoom;
  }

  void Settings(const std::string& extension) {
    if (extension == ".png") {
      script_ << "set terminal pngcairo size " << kWidth << "," << height_
              << " font 'sans,10'\n";
    } else {
      script_ << "set terminal svg size " << kWidth << "," << height_
              << " font 'sans,10' background '#ffffff'\n";
    }
    // Datum names such as p_gm are plain text, not markup. The picture is
    // drawn in the scratch folder and moved into place when complete.
    script_ << "set encoding utf8\nset termoption noenhanced\n"
            << "set output 'picture" << extension << "'\n"
            << "set datafile missing 'nan'\n"
            << "set xrange [0:" << NumberText(end_) << "]\n"
            << "set grid xtics ytics lc rgb '#e0e0e0'\n"
            << "set border lc rgb '#808080'\n"
            << "set lmargin at " << Screen(double(kAreaLeft) / kWidth) << "\n"
            << "set rmargin at " << Screen(double(kAreaRight) / kWidth) << "\n"
            << "set xtics font 'sans,9' nomirror\nset ytics font 'sans,9'\n"
            << "set format x '%g'\n";
  }

  // Each series' points, held until the end of the run, and the sounds'
  // spans.
  void Data() {
    // Blocks are named by the index in panels_, the one ValuePanel uses, so a panel that is not
    // shown leaves a gap in the names without upsetting the others.
    for (size_t i = 0; i < plot_.panels_.size(); ++i) {
      for (size_t j = 0; j < plot_.panels_[i].series.size(); ++j) {
        script_ << "$d" << i << "_" << j << " << EOD\n";
        const auto& points = plot_.panels_[i].series[j].points;
        for (const auto& [t, v] : points) {
          script_ << NumberText(t) << " " << NumberText(v) << "\n";
        }
        // Repeats the last value at the end of the axis, or the line would stop at the last
        // change: a value last set at 4 s in a run of 10 s gets another row at 10. The max keeps
        // time from running backwards when a point lies past the end.
        script_ << NumberText(std::max(end_, points.back().first)) << " "
                << NumberText(points.back().second) << "\nEOD\n";
      }
    }
    // An empty block is not written, and SoundPanel, the one reader of $sounds, is skipped under
    // the same condition.
    if (plot_.sounds_.empty()) return;
    script_ << "$sounds << EOD\n";
    for (size_t i = 0; i < plot_.sounds_.size(); ++i) {
      for (const auto& [from, to] : plot_.sounds_[i].spans) {
        script_ << i << " " << NumberText(from) << " "
                << NumberText(std::min(to, end_)) << "\n";
      }
    }
    script_ << "EOD\n";
  }

  // What was run, and how to read the picture.
  void Heading() {
    // Each part is added only when the trace gave it, so the heading shrinks to "a run" when
    // nothing is known.
    std::string heading = plot_.aircraft_.empty() ? "a run" : plot_.aircraft_;
    if (!plot_.definition_.empty()) heading += " (" + plot_.definition_ + ")";
    if (plot_.stop_) heading += ": " + NumberText(*plot_.stop_) + " s";
    if (plot_.step_)
      heading += " in steps of " + NumberText(*plot_.step_) + " s";
    if (!plot_.clock_.empty()) {
      heading +=
          plot_.clock_ == "real" ? ", on the real clock" : ", " + plot_.clock_;
    }
    script_ << "set multiplot\n"
            << "set label 100 " << Quoted(heading, kTitleLength) << " at "
            << Screen(0.5) << ", " << Screen(ScreenY(24, height_))
            << " center font 'sans,13'\n"
            << "set label 101 "
            << Quoted(plot_.marks_.empty()
                          ? "what the plug-ins did over simulated time (s)"
                          : "what the plug-ins did over simulated time (s); "
                            "dashed lines: the definition's timed events",
                      kTitleLength)
            << " at " << Screen(0.5) << ", " << Screen(ScreenY(46, height_))
            << " center font 'sans,10' textcolor rgb '#555555'\n";
  }

  // The definition's timed events: a mark 10 pixels high at each instant,
  // its label from 14 pixels up, lines side by side: the first at the mark,
  // the next ones to its right.
  void EventStrip() {
    PlacePanel(stripArea_, "the definition's timed events");
    script_ << "set yrange [0:1]\nunset ytics\nunset xtics\nunset key\n"
            << "unset grid\n";
    // The mark and the foot of the labels are set in pixels but written as fractions of the
    // strip's height, so they keep their size when the strip is lower.
    const std::string markTop = NumberText(10.0 / stripArea_);
    const std::string labelFoot = NumberText(14.0 / stripArea_);
    // Numbering starts at 2 because label 1 holds the panel's name, set by PlacePanel.
    int n = 2;
    for (const auto& [t, happenings] : plot_.marks_) {
      script_ << "set arrow " << n++ << " from " << NumberText(t)
              << ", graph 0 to " << NumberText(t) << ", graph " << markTop
              << " nohead lw 2 lc rgb '#555555'\n";
    }
    // Turns the pixel gap between side-by-side lines into time: in a run of 85 s a pixel is 0.1 s,
    // so the second line of a label stands 1.4 s to the right of its mark.
    const double secondsPerPixel = end_ / (kAreaRight - kAreaLeft);
    for (const EventLabel& label : labels_) {
      for (size_t i = 0; i < label.lines.size(); ++i) {
        script_ << "set label " << n++ << " "
                << Quoted(label.lines[i], kPlotLabelLength) << " at "
                << NumberText(label.time + static_cast<double>(i) *
                                               kPlotLabelPixels *
                                               secondsPerPixel)
                << ", graph " << labelFoot
                << " rotate by 90 left font 'sans,9'\n";
      }
    }
    // The strip has no data, but a multiplot panel is drawn only by a plot command, so a line
    // outside the 0 to 1 range is plotted. Then the marks and labels are cleared and the axis
    // settings restored, or the panels below would inherit them.
    script_ << "plot -1 notitle\nunset arrow\nunset label\n"
            << "set xtics\nset ytics\nset grid xtics ytics\n";
    // The general "unset label" above has removed the heading's labels too, so Plotted has nothing
    // left to clear.
    headingDrawn_ = true;
    top_ += kPanelHeader + stripArea_ + 12;
  }

  // Every panel below the strip marks the events' times.
  void EventTimes() {
    // Written once: nothing after this unsets the arrows, so gnuplot repeats them in every later
    // panel.
    int n = 2;
    for (const auto& [t, happenings] : plot_.marks_) {
      script_ << "set arrow " << n++ << " from " << NumberText(t)
              << ", graph 0 to " << NumberText(t)
              << ", graph 1 nohead dt 2 lc rgb '#b0b0b0'\n";
    }
  }

  // A panel of values over time, its value axis fitted to what it holds.
  void ValuePanel(size_t i) {
    const Panel& panel = plot_.panels_[i];
    double least = HUGE_VAL, most = -HUGE_VAL;
    bool whole = true;
    for (const Series& series : panel.series) {
      for (const auto& [t, v] : series.points) {
        // Values that are not finite would spoil the least and most, so they have no say in the
        // axis.
        if (!std::isfinite(v)) continue;
        least = std::min(least, v);
        most = std::max(most, v);
        whole = whole && v == std::floor(v) && std::fabs(v) < 1e15;
      }
    }
    // Least is still above most when no finite value was found; taking 0 for both lets NiceTicks
    // open a range of -1 to 1.
    if (least > most) least = most = 0;
    const Ticks ticks = NiceTicks(least, most, whole, 4);
    // Keeps lines at the outermost ticks off the frame: ticks from 0 to 8 give an axis from -0.64
    // to 8.64.
    const double pad = (ticks.high - ticks.low) * 0.08;
    PlacePanel(kPanelArea, panel.title);
    script_ << "set yrange [" << NumberText(ticks.low - pad) << ":"
            << NumberText(ticks.high + pad) << "]\n"
            << "set ytics " << NumberText(ticks.low) << ", "
            << NumberText(ticks.step) << ", " << NumberText(ticks.high) << "\n"
            << "set format y '" << (whole ? "%.0f" : "%g") << "'\n";
    if (panel.series.size() > 1) {
      script_ << "set key at " << Screen(double(kAreaRight + 14) / kWidth)
              << ", " << Screen(ScreenY(top_ + kPanelHeader, height_))
              << " left top Left reverse samplen 2 font 'sans,9'\n";
    } else {
      // Settings last from panel to panel, so the legend of the one above has to be switched off
      // here.
      script_ << "unset key\n";
    }
    NameTimeIfLast();
    script_ << "plot ";
    for (size_t j = 0; j < panel.series.size(); ++j) {
      // The "steps" style keeps a value level until the next point, since a datum holds what was
      // last set and does not glide between settings.
      script_ << (j ? ", " : "") << "$d" << i << "_" << j
              << " using 1:2 with steps lw 2 lc rgb '"
              << kColours[j % std::size(kColours)] << "' title "
              << Quoted(panel.series[j].title, kTitleLength);
    }
    script_ << "\n";
    Plotted();
    top_ += kPanelHeader + kPanelArea + kTickRoom;
  }

  // One row per sound, a bar while it plays.
  void SoundPanel() {
    const std::vector<Sound>& sounds = plot_.sounds_;
    PlacePanel(soundArea_, "sounds, while they play");
    // The range runs from high to low, which puts the first sound at the top. For three sounds
    // gnuplot gets "3-0.5", an expression it works out as 2.5, so each row has half a unit of room
    // on either side.
    script_ << "unset key\nset yrange [" << sounds.size() << "-0.5:-0.5]\n"
            << "set ytics (";
    for (size_t i = 0; i < sounds.size(); ++i) {
      script_ << (i ? ", " : "") << Quoted(sounds[i].name, kTickLabelLength)
              << " " << i;
    }
    script_ << ")\nset grid noytics\n";
    NameTimeIfLast();
    // The columns are row, start and end; a bar is an arrow without a head, end minus start long.
    // The dot at each start keeps very short sounds visible.
    script_ << "plot $sounds using 2:1:($3-$2):(0) with vectors nohead lw 8 "
               "lc rgb '#2ca02c' notitle, $sounds using 2:1 with points pt 7 "
               "ps 0.8 lc rgb '#2ca02c' notitle\n";
    Plotted();
    top_ += kPanelHeader + soundArea_ + kTickRoom;
  }

  // Where a panel's area lies, with its name above it.
  void PlacePanel(int area, const std::string& title) {
    // Reads top_ but does not move it; the caller does that after its plot. Label 1 is reused, so
    // each panel's name replaces the one before.
    script_ << "set tmargin at "
            << Screen(ScreenY(top_ + kPanelHeader, height_))
            << "\nset bmargin at "
            << Screen(ScreenY(top_ + kPanelHeader + area, height_)) << "\n"
            << "set label 1 " << Quoted(title, kTitleLength) << " at "
            << Screen(double(kAreaLeft) / kWidth) << ", "
            << Screen(ScreenY(top_ + kPanelHeader - 8, height_))
            << " left font 'sans,11'\n";
  }

  // The heading is drawn with the first plot only; the time axis is named
  // under the last.
  void Plotted() {
    // Labels stay set between the plots of a multiplot and would be drawn again with every panel.
    if (!headingDrawn_) script_ << "unset label 100\nunset label 101\n";
    headingDrawn_ = true;
  }
  void NameTimeIfLast() {
    // Must run before the panel's plot command, and once for each panel counted in plotsLeft_. The
    // event strip is not counted, as it shows no time axis.
    if (--plotsLeft_ == 0) {
      script_ << "set xlabel 'simulated time (s)' offset 0,0.3\n";
    }
  }

  // Members are initialised in the order declared here, whatever the constructor's list says.
  // Height() reads shown_, soundArea_ and stripArea_, and stripArea_ comes from labels_, so
  // height_ has to stay below them all.
  const EventPlot& plot_;
  const std::vector<size_t> shown_;
  const double end_;
  const int soundArea_;
  const std::vector<EventLabel> labels_;
  const int stripArea_;
  const int height_;
  std::ostringstream script_;
  int top_ = kHeadingHeight;
  bool headingDrawn_ = false;
  size_t plotsLeft_;
};

// The throttle linkage is drawn when the aircraft moved it: a host without
// a lever or a throttle plug-in shows only zeros there.
std::vector<size_t> EventPlot::ShownPanels() const {
  // Holds places in panels_, not copies, so the names of the data blocks still match after a panel
  // has been passed over.
  std::vector<size_t> shown;
  const auto throttle = panelOf_.find("throttle");
  for (size_t i = 0; i < panels_.size(); ++i) {
    const bool idle =
        throttle != panelOf_.end() && throttle->second == i &&
        std::all_of(panels_[i].series.begin(), panels_[i].series.end(),
                    [](const Series& series) {
                      return std::all_of(
                          series.points.begin(), series.points.end(),
                          [](const auto& point) { return point.second == 0; });
                    });
    if (!idle) shown.push_back(i);
  }
  return shown;
}

std::string EventPlot::Script(const std::string& extension) const {
  std::vector<size_t> shown = ShownPanels();
  // Marks alone are enough for a picture, which is then just the strip. A run whose only content
  // is an idle throttle gives no script.
  if (shown.empty() && sounds_.empty() && marks_.empty()) return "";
  return ScriptWriter(*this, std::move(shown)).Write(extension);
}

bool EventPlot::Draw(const std::string& output, std::vector<std::string>* notes,
                     std::string* error) const {
  *error = PlotOutputFault(output);
  if (!error->empty()) return false;
  const std::string extension = fs::path(output).extension().string();
  const std::string script = Script(extension);
  if (script.empty()) {
    *error =
        "nothing to plot: the run published no values and played no "
        "events, keyframes, sounds, world objects or radio tunings";
    return false;
  }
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
  // A bare file name has no parent path, so "." stands in for it. Being beside the output also
  // keeps the final rename within one folder tree rather than crossing from a temporary file
  // system.
  const std::string scratch =
      MakeScratchFolder(folder.empty() ? "." : folder.string(), error);
  if (scratch.empty()) return false;
  // Removes the folder with its script and log on every way out from here on. The form of
  // remove_all that takes an error code is used so that a failed removal does not throw from the
  // destructor.
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{scratch};
  {
    // The surrounding block closes the file, which writes out what is still buffered before
    // gnuplot opens it.
    std::ofstream file(fs::path(scratch) / "plot.gp", std::ios::binary);
    file << script;
    if (!file) {
      *error = "cannot write gnuplot's script in " + scratch;
      return false;
    }
  }
  // Both names are relative because the child changes into the scratch folder first.
  const int status = RunGnuplot(scratch, "plot.gp", "gnuplot.log");
  const fs::path picture = fs::path(scratch) / ("picture" + extension);
  std::error_code failure;
  // A missing picture sets `failure`. Size is checked as well as status, so an empty file never
  // replaces an earlier picture.
  const uintmax_t size = fs::file_size(picture, failure);
  if (status != 0 || failure || size == 0) {
    *error = "gnuplot (" + GnuplotProgram() + ") could not draw " + output +
             (status < 0 ? ": it did not start or was stopped"
                         : ": it ended with status " + std::to_string(status));
    return false;
  }
  // Checked again because drawing took time and the output path may have changed since the first
  // check. With a fault the rename is not tried; otherwise it replaces an existing file in one
  // step.
  const std::string fault = OutputPathFault(output);
  if (!fault.empty() || std::rename(picture.string().c_str(), output.c_str())) {
    *error = "cannot put the plot in place at " + output +
             (fault.empty() ? "" : ": it " + fault);
    return false;
  }
  // Notes are added only after the picture is in place, and are appended to what the caller's list
  // already holds.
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
  if (!soundsLeftOut_.empty()) {
    notes->push_back("the plot shows the first " + std::to_string(kPlotSounds) +
                     " sounds; " + std::to_string(soundsLeftOut_.size()) +
                     " more were left out");
  }
  // This number counts events, while the three above count distinct panels, series and sounds.
  if (marksLeftOut_ > 0) {
    notes->push_back("the plot marks the events of the first " +
                     std::to_string(kPlotMarks) + " times; " +
                     std::to_string(marksLeftOut_) +
                     " more events were left out");
  }
  return true;
#endif
}

}  // namespace standin::plot
