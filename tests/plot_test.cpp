// `standin plot`: whatever a trace holds reaches gnuplot only as numbers or
// as plain quoted text, the picture is written whole or not at all, and
// a folder is never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "definition/trace_file.h"
#include "plot/event_plot.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using standin::RunEvent;
using standin::RunEventKind;

struct Result {
  int status;
  std::string out, err;
};

Result Plot(const std::string& trace, const std::string& output) {
  std::ostringstream out, err;
  const int status = standin::cli::PlotTrace(trace, output, out, err);
  return {status, out.str(), err.str()};
}

RunEvent Published(const std::string& source, const std::string& receiver,
                   const std::string& datum, double time, double value) {
  RunEvent event{source,
                 RunEventKind::kPublished,
                 {{"receiver", receiver}, {"datum", datum}, {"value", value}},
                 ""};
  event.time = time;
  event.frame = static_cast<int>(time * 20);
  return event;
}

void WriteTrace(const std::string& path, const std::vector<RunEvent>& events) {
  standin::TraceWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, &error)) << error;
  for (const RunEvent& event : events) writer.Write(event);
  ASSERT_TRUE(writer.Close(&error)) << error;
}

#if !defined(_WIN32)
#include <unistd.h>

RunEvent Timed(RunEventKind kind, const char* field, const std::string& text,
               double time) {
  RunEvent event{"(event)", kind, {{field, text}}, ""};
  event.time = time;
  return event;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether the bytes are UTF-8 with no control character but line breaks
// and tabs: what a well-formed SVG needs of its text.
bool PlainUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
      ++i;
      continue;
    }
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// Traces that try to end gnuplot's strings in each text the plot draws:
// the datum, the receiver, the plug-in's name and the label of one of the
// definition's events (cut short when drawn, so its mark has a short name).
// gnuplot stops at the first line it cannot read, so each place is a plot
// of its own; every attempt would touch a file of its own.
TEST(PlotTest, TextOfATraceNeverRunsAsACommand) {
  const ScratchFolder scratch;
  // The first ones ran when a line break could end the string; gnuplot
  // stops at a line it cannot read, so the others could not follow them.
  const std::vector<std::string> attacks = {
      "x\n!touch MARK\n",
      "x\nsystem \"touch MARK\"\n",
      "x\nsystem 'touch MARK'\n",
      "x'\n!touch MARK\n#",
      "x\r!touch MARK\r",
      "`touch MARK`",
      "x' . system('touch MARK') . '",
      "x\\'\nsystem \"touch MARK\"\n",
      "@MARK x\x0bsystem 'touch MARK'",
  };
  const std::string shortMark =
      (fs::temp_directory_path() / ("kx9m" + std::to_string(getpid())))
          .string();
  enum Place { kDatum, kReceiver, kSource, kEventLabel };
  for (Place place : {kDatum, kReceiver, kSource, kEventLabel}) {
    SCOPED_TRACE(place);
    std::vector<std::string> marks;
    std::vector<RunEvent> events;
    for (size_t i = 0; i < attacks.size(); ++i) {
      const std::string mark =
          place == kEventLabel
              ? shortMark + std::to_string(i)
              : scratch.PathTo("mark-" + std::to_string(place) + "-" +
                               std::to_string(i));
      marks.push_back(mark);
      std::string text = attacks[i];
      while (text.find("MARK") != std::string::npos) {
        text.replace(text.find("MARK"), 4, mark);
      }
      const double t = 0.1 * static_cast<double>(i + 1);
      switch (place) {
        case kDatum:
          events.push_back(Published("loadfactor", "indn", text, t, 1));
          break;
        case kReceiver:
          events.push_back(Published("loadfactor", text, "p_gm", t, 2));
          break;
        case kSource:
          events.push_back(Published(text, "indn", "hyso", t, 3));
          break;
        case kEventLabel:
          // A label holds 40 characters: the attack at its shortest.
          events.push_back(Published("loadfactor", "indn", "p_gm", t, 2));
          events.push_back(Timed(RunEventKind::kDatum, "datum",
                                 "\n!touch " + mark + "\n", t));
          break;
      }
    }
    for (const char* name : {"attack.jsonl", "attack.csv"}) {
      SCOPED_TRACE(name);
      WriteTrace(scratch.PathTo(name), events);
      const Result result =
          Plot(scratch.PathTo(name), scratch.PathTo("out.svg"));
      ASSERT_EQ(result.status, 0) << result.err;
      for (const std::string& mark : marks) {
        EXPECT_FALSE(fs::exists(mark)) << "a command ran: " << mark;
        std::error_code ignored;
        fs::remove(mark, ignored);
      }
      const std::string svg = FileText(scratch.PathTo("out.svg"));
      EXPECT_TRUE(PlainUtf8(svg));
      EXPECT_NE(svg.find("touch"), std::string::npos) << "drawn as text";
    }
  }
}

// Labels are cut between characters, and broken UTF-8 or control
// characters in a name never reach the picture.
TEST(PlotTest, PictureTextIsWellFormedUtf8) {
  const ScratchFolder scratch;
  std::string longLabel;
  for (int i = 0; i < 40; ++i) longLabel += "\xC3\xA9";  // é
  const std::vector<RunEvent> events = {
      Published("loadfactor", "indn", "bad\xFF\xFE utf8 \xE2\x82", 0.1, 1),
      Published("loadfactor", "indn", "c1 \xC2\x85 nel", 0.2, 2),
      Timed(RunEventKind::kDatum, "datum", longLabel, 0.3),
      Timed(RunEventKind::kClick, "gauge", "x" + longLabel, 0.4),
  };
  WriteTrace(scratch.PathTo("trace.jsonl"), events);
  const Result result =
      Plot(scratch.PathTo("trace.jsonl"), scratch.PathTo("out.svg"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string svg = FileText(scratch.PathTo("out.svg"));
  EXPECT_TRUE(PlainUtf8(svg));
  EXPECT_EQ(svg.find("\xC2\x85"), std::string::npos);
  EXPECT_NE(svg.find("\xC3\xA9\xC3\xA9..."), std::string::npos);
}

// The output is checked before the trace is read; a folder is never
// removed or replaced, and nothing is left beside the output.
TEST(PlotTest, OutputsThatCannotBeWrittenAreRefused) {
  const ScratchFolder scratch;
  WriteTrace(scratch.PathTo("trace.jsonl"),
             {Published("loadfactor", "indn", "p_gm", 0.1, 1)});
  fs::create_directory(scratch.PathTo("empty.png"));
  struct Row {
    std::string output;
    std::string error;
  };
  const std::vector<Row> rows = {
      {scratch.PathTo("empty.png"), "empty.png: it is a folder"},
      {scratch.PathTo("picture.txt"), "a plot is a .png or .svg file"},
      {scratch.PathTo("none/picture.png"),
       "is in a folder that does not exist ("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    const Result result = Plot(scratch.PathTo("trace.jsonl"), row.output);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
  }
  EXPECT_TRUE(fs::is_directory(scratch.PathTo("empty.png")));
  // A picture replaces an earlier one whole; gnuplot's scratch folder goes.
  scratch.Write("earlier.png", "not a picture");
  const Result result =
      Plot(scratch.PathTo("trace.jsonl"), scratch.PathTo("earlier.png"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FileText(scratch.PathTo("earlier.png")).substr(1, 3), "PNG");
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{
                                   "earlier.png", "empty.png", "trace.jsonl"}));
}

// A trace of more datums than a picture holds is drawn with the first
// ones, and the rest are counted in a note.
TEST(PlotTest, DatumsBeyondTheLimitAreCountedInANote) {
  const ScratchFolder scratch;
  std::vector<RunEvent> events;
  for (size_t i = 0; i < standin::plot::kPlotPanels + 3; ++i) {
    events.push_back(
        Published("loadfactor", "indn", "d" + std::to_string(i), 0.1, 1));
  }
  for (size_t i = 0; i < standin::plot::kPlotSeriesPerPanel + 2; ++i) {
    events.push_back(
        Published("plugin" + std::to_string(i), "indn", "d0", 0.2, 2));
  }
  WriteTrace(scratch.PathTo("trace.jsonl"), events);
  const Result result =
      Plot(scratch.PathTo("trace.jsonl"), scratch.PathTo("out.png"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("note: the plot shows the first 40 datums; 3 more "
                            "were left out"),
            std::string::npos)
      << result.err;
  // The first panel has loadfactor's series and seven more of the ten.
  EXPECT_NE(result.err.find("note: a panel shows at most 8 plug-ins; 3 more "
                            "series were left out"),
            std::string::npos)
      << result.err;
}

RunEvent Heading(double stop) {
  return {"(host)",
          RunEventKind::kRun,
          {{"aircraft", std::string("KX9 Kestrel")},
           {"definition", std::string("aircraft.txt")},
           {"stop", stop},
           {"step", 0.05},
           {"clock", std::string("real")}},
          ""};
}

RunEvent Happened(const std::string& source, RunEventKind kind, double time,
                  std::vector<RunEvent::Field> fields) {
  RunEvent event{source, kind, std::move(fields), ""};
  event.time = time;
  return event;
}

// The traces that once drew a picture nobody could read, or none: each is
// drawn, with the time axis to the run's stop time, a value range gnuplot
// need not widen, and event labels that neither overlap nor run long.
TEST(PlotTest, EveryKindOfRunIsDrawnLegibly) {
  using K = RunEventKind;
  std::vector<RunEvent> crowded = {Heading(12)};
  for (int i = 0; i < 10; ++i) {
    crowded.push_back(Happened("(event)", K::kClick, 11.0,
                               {{"gauge", std::string("gcom")},
                                {"x", std::int64_t{10}},
                                {"y", std::int64_t{10}},
                                {"click", std::int64_t{1}}}));
  }
  for (int i = 0; i < 5; ++i) {
    crowded.push_back(Happened("(event)", K::kKey, 11.0 + 0.02 * i,
                               {{"key", std::int64_t{67}}}));
  }
  crowded.push_back(Published("fluidpower", "indn", "hyso", 0.05, 1050));
  // Two instants a label's width apart, each with more than one line holds.
  std::vector<RunEvent> more = {Heading(12)};
  for (double t : {5.0, 5.2}) {
    for (int i = 0; i < 5; ++i) {
      more.push_back(Happened("(event)", K::kLever, t,
                              {{"lever", t == 5.0 ? 1.0 * i : 0.9}}));
    }
  }
  struct Row {
    const char* name;
    std::vector<RunEvent> events;
    std::vector<std::string> inScript;
  };
  const std::vector<Row> rows = {
      {"KeyframesOnly",
       {Heading(3),
        Happened("keyanim", K::kKeyframe, 1.0,
                 {{"part", std::string("canopy")}, {"keyframe", 1.0}}),
        Happened("keyanim", K::kKeyframe, 1.5,
                 {{"part", std::string("canopy")}, {"keyframe", 30.0}})},
       {"set xrange [0:3]", "'animated parts: the keyframe each one shows'",
        "set ytics 0, 10, 30"}},
      {"OneDatumConstant",
       {Published("fluidpower", "indn", "hyso", 0.05, 1050)},
       {"'hydraulic pressure \u2014 indn/hyso'", "set ytics 900, 100, 1200"}},
      {"OneSecondRun",
       {Heading(1), Published("loadfactor", "indn", "p_gm", 0.05, 1)},
       {"set xrange [0:1]",
        "'KX9 Kestrel (aircraft.txt): 1 s in steps of "
        "0.05 s, on the real clock'"}},
      {"SoundsObjectsAndRadios",
       {Heading(4),
        Happened("keyanim", K::kSoundPlayed, 1.0,
                 {{"sound", std::string("sound\\canopy.wav")},
                  {"seconds", 2.0},
                  {"volume", 0.75}}),
        Happened("keyanim", K::kSoundStopped, 2.5,
                 {{"sound", std::string("sound\\canopy.wav")}}),
        Happened(
            "fxspawner", K::kObjectCreated, 0.5,
            {{"object", std::int64_t{12}}, {"model", std::string("puff")}}),
        Happened("voicedial", K::kRadioTuned, 3.0,
                 {{"radio", std::int64_t{1}}, {"active", 119.05}})},
       {"'canopy.wav' 0", "0 1 2.5", "'world objects alive'",
        "'COM (1) radio: the active frequency tuned'"}},
      {"EventsCrowdedAtOneInstant",
       crowded,
       {"'10 clicks on gcom'", "'5 presses of key 67 (C)'"}},
      {"MoreEventsThanRoom",
       more,
       {"'lever 0, lever 1, +3 more'", "'5 times lever 0.9'"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchFolder scratch;
    standin::plot::EventPlot plot;
    for (const RunEvent& event : row.events) plot.Add(event);
    const std::string script = plot.Script(".png");
    for (const std::string& text : row.inScript) {
      EXPECT_NE(script.find(text), std::string::npos) << text << " in:\n"
                                                      << script;
    }
    const auto labels = plot.EventLabels(850);
    for (size_t i = 0; i < labels.size(); ++i) {
      const double room =
          ((i + 1 < labels.size() ? labels[i + 1].time : 12) - labels[i].time) /
          12 * 850;
      EXPECT_GE(room, standin::plot::kPlotLabelPixels);
      EXPECT_LE(static_cast<double>(labels[i].lines.size()),
                std::max(1.0, room / standin::plot::kPlotLabelPixels));
      for (const std::string& line : labels[i].lines) {
        EXPECT_LE(line.size(), standin::plot::kPlotLabelLength) << line;
      }
    }
    WriteTrace(scratch.PathTo("trace.csv"), row.events);
    const Result result =
        Plot(scratch.PathTo("trace.csv"), scratch.PathTo("out.png"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

#else

TEST(PlotTest, WindowsBuildSaysItDoesNotDraw) {
  const ScratchFolder scratch;
  WriteTrace(scratch.PathTo("trace.jsonl"),
             {Published("loadfactor", "indn", "p_gm", 0.1, 1)});
  const Result result =
      Plot(scratch.PathTo("trace.jsonl"), scratch.PathTo("out.png"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("the Windows build does not draw plots"),
            std::string::npos)
      << result.err;
}

#endif

}  // namespace
}  // namespace testing_support
