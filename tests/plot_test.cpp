// `standin plot`: whatever a trace holds reaches gnuplot only as numbers or
// as plain quoted text, the picture is written whole or not at all, and
// a folder is never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "definition/trace_file.h"
#include "plot_events.h"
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
          // A label holds 28 characters: the attack at its shortest.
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
  for (size_t i = 0; i < standin::cli::kPlotPanels + 3; ++i) {
    events.push_back(
        Published("loadfactor", "indn", "d" + std::to_string(i), 0.1, 1));
  }
  for (size_t i = 0; i < standin::cli::kPlotSeriesPerPanel + 2; ++i) {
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
