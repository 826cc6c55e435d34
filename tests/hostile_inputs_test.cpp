// Files an aircraft brings are untrusted: each hostile input below ends in a
// clear error (or the documented sound behaviour) naming the file, and never
// in a crash, a hang, unbounded memory or a library loaded from elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "abi/tags.h"
#include "definition/aircraft_run.h"
#include "definition/trace_file.h"
#include "support/folder_lock.h"
#include "support/image_files.h"
#include "support/terminal_text.h"
#include "support/untrusted_file.h"
#include "support/gauges.h"
#include "support/harness.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of the given size, all spaces.
void WriteBlank(const std::string& path, uint64_t size) {
  Write(path, std::string(static_cast<size_t>(size), ' '));
}

#if defined(_WIN32)
constexpr bool kHasDevices = false;
#else
#include <sys/stat.h>
constexpr bool kHasDevices = true;
#endif

struct DefinitionCase {
  const char* name;
  std::string text;            // the definition; empty: the case writes it
  std::string loadError = {};  // expected in Load's error; empty: loads
  std::string warning = {};    // expected among the host's warnings
  bool strict = false;
};

void PrintTo(const DefinitionCase& row, std::ostream* out) { *out << row.name; }

const std::string kFluidpower =
    "<plug> \"fluidpower\"\n<bgno> <objt> \"subs\" \"hyso\"\n"
    "  <mes1> \"getd\" \"gear\" \"int \" \"indx\"\n";

class HostileDefinitionTest
    : public HostTest,
      public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(HostileDefinitionTest, EndsInAClearResult) {
  const DefinitionCase& row = GetParam();
  const ScratchFolder scratch;
  const std::string path = scratch.Path().string() + "/aircraft.txt";
  Write(path, row.text);
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  run.SetStrict(row.strict);
  std::string error;
  const bool loaded = run.Load(path, &error);
  if (row.loadError.empty()) {
    EXPECT_TRUE(loaded) << error;
  } else {
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(row.loadError), std::string::npos) << error;
    EXPECT_EQ(error.rfind(path, 0), 0u) << "names the file: " << error;
  }
  if (!row.warning.empty()) {
    bool found = false;
    for (const std::string& text : host.Warnings()) {
      found |= text.find(row.warning) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no warning with: " << row.warning;
  }
  run.Shutdown();
  host.ClearErrors();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileDefinitionTest,
    ::testing::Values(
        DefinitionCase{"PathInPluginName", "<plug> \"../modules/fluidpower\"",
                       ":1: plug-in name \"../modules/fluidpower\" holds a "
                       "folder separator"},
        DefinitionCase{"AbsolutePluginName", "<plug> \"/usr/lib/libz\"",
                       "holds a folder separator"},
        DefinitionCase{"BackslashPluginName", "<plug> \"..\\\\x\"",
                       "holds a folder separator"},
        DefinitionCase{"DrivePluginName", "<plug> \"C:evil\"",
                       "holds a drive colon"},
        DefinitionCase{"DotDotPluginName", "<plug> \"..\"", "names a folder"},
        // Checked before any plug-in loads: the first line loads nothing.
        DefinitionCase{"BadNameAfterAGoodOne",
                       "<plug> \"fluidpower\"\n<plug> \"sub/x\"",
                       ":2: plug-in name \"sub/x\""},
        DefinitionCase{"PluginTwice",
                       "<plug> \"keyanim\"\n\n<plug> \"keyanim\"",
                       ":3: plug-in \"keyanim\" is listed twice (first at "
                       "line 1)"},
        DefinitionCase{"EmptyFile", "", "holds no directives"},
        DefinitionCase{"OnlyComments", "// nothing\n\n", "holds no directives"},
        DefinitionCase{"BlockLeftOpen", kFluidpower + "<when> 1\n",
                       ":2: the object block opened here has no <endo>"},
        DefinitionCase{"StrayEnd", "<airc> \"a\"\n<endo>",
                       ":2: <endo> closes no open block"},
        DefinitionCase{"UnclosedQuote",
                       "<airc> \"KX9\n<plug> \"fluidpower\"\n<step> 1\n",
                       ":1: quoted string opened here runs over a line break"},
        DefinitionCase{"UnclosedLastQuote", "<airc> \"a\"\n<airc> \"b\n",
                       ":2: quoted string is not closed"},
        DefinitionCase{"ByteOrderMark", "\xEF\xBB\xBF<airc> \"KX9\"\n", ""},
        DefinitionCase{"BadEventCheckedAtLoad",
                       "<stop> 5\n<when> 1\n<keyp> x\n",
                       "<keyp> takes a key code"},
        DefinitionCase{"TooManyItemsInEvent", "<when> 1\n<levr> 1 2\n",
                       "too many items for <levr>"},
        DefinitionCase{"EventAfterStop", "<stop> 1\n<when> 2\n<keyp> 67\n", "",
                       ":3: <keyp> at 2 s comes after the stop time"},
        DefinitionCase{
            "EventAfterStopStrict", "<stop> 1\n<when> 2\n<keyp> 67\n",
            ":3: <keyp> at 2 s comes after the stop time (1 s)", "", true},
        DefinitionCase{"InfiniteStop", "<stop> inf\n",
                       "<stop> takes a finite number of seconds above 0"}),
    [](const auto& row) { return std::string(row.param.name); });

// Any file an aircraft brings: only a regular file within its kind's limit
// is read, and nothing blocks on a pipe. A definition at a link is judged by
// what the link names; a file of the aircraft's data/ folder (a stream, say)
// is never read through a link.
TEST(HostileFileTest, OnlyRegularFilesWithinTheirLimit) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  fs::create_directory(folder + "/dir");
  WriteBlank(folder + "/big", standin::kStreamFile.maxBytes + 1);
  WriteBlank(folder + "/fits", standin::kStreamFile.maxBytes);
  struct Row {
    std::string path;
    const standin::FileKind& kind;
    std::string why;  // empty: read whole
    bool needsDevices;
  };
  const standin::FileKind& stream = standin::kStreamFile;
  const std::string notRegular =
      "is not a regular file (a device, pipe or socket)";
  std::vector<Row> rows = {
      {folder + "/dir", stream, "is a folder, not a file", false},
      {folder + "/none", stream, "no such file", false},
      {folder + "/big", stream, "is larger than the 1 MiB allowed for a stream",
       false},
      {folder + "/fits", stream, "", false},
      {"/dev/zero", stream, notRegular, true},
  };
  if (kHasDevices) {
#if !defined(_WIN32)
    const standin::FileKind& definition = standin::kDefinitionFile;
    const std::string link = "is a link, and a link here is not followed";
    fs::create_symlink("/dev/zero", folder + "/zero-link");
    fs::create_symlink(folder + "/dir", folder + "/dir-link");
    fs::create_symlink(folder + "/fits", folder + "/fits-link");
    // A pipe nobody writes would block a reader that opened it.
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    for (const standin::FileKind* kind : {&definition, &stream}) {
      rows.push_back({folder + "/pipe", *kind, notRegular, true});
    }
    rows.push_back({folder + "/zero-link", definition, notRegular, true});
    rows.push_back(
        {folder + "/dir-link", definition, "is a folder, not a file", true});
    rows.push_back({folder + "/fits-link", definition, "", true});
    for (const char* name : {"/zero-link", "/dir-link", "/fits-link"}) {
      rows.push_back({folder + name, stream, link, true});
    }
#endif
  }
  for (const Row& row : rows) {
    if (row.needsDevices && !kHasDevices) continue;
    SCOPED_TRACE(row.path + " as a " + row.kind.name);
    std::string why;
    const auto bytes = standin::ReadUntrustedFile(row.path, row.kind, &why);
    if (row.why.empty()) {
      ASSERT_TRUE(bytes) << why;
      EXPECT_EQ(bytes->size(), standin::kStreamFile.maxBytes);
    } else {
      EXPECT_FALSE(bytes);
      EXPECT_EQ(why, row.why);
    }
  }
}

// The definition and the files plug-ins ask for, each through its own way
// in: the host says which file and why, and nothing hangs.
TEST_F(HostTest, HostileFilesThroughEachService) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  fs::create_directory(folder + "/dir");
  WriteBlank(folder + "/huge.txt", standin::kDefinitionFile.maxBytes + 1);
  const std::string zero = kHasDevices ? "/dev/zero" : folder + "/dir";

  for (const std::string& definition :
       {folder + "/dir", folder + "/huge.txt", zero}) {
    std::ostringstream log;
    standin::AircraftRun run(host, log);
    std::string error;
    EXPECT_FALSE(run.Load(definition, &error));
    EXPECT_EQ(error.rfind(definition + ": ", 0), 0u) << error;
    EXPECT_TRUE(host.Plugins().empty());
  }
  // Each is also the host's report of the definition, for every sink.
  ASSERT_EQ(host.Reports().size(), 3u);
  for (const standin::Report& report : host.Reports()) {
    EXPECT_EQ(report.kind, standin::ReportKind::kDefinition);
  }
  host.ClearErrors();

  host.SetStreamFolder(folder);
  StreamFile stream{};
  // A stream's name field is short: the folder by its relative name.
  const std::string streamName = kHasDevices ? zero : "dir";
  std::snprintf(stream.fileName, sizeof stream.fileName, "%s",
                streamName.c_str());
  EXPECT_EQ(reinterpret_cast<OpenStreamFn>(host.Services()[slots::kOpenStream])(
                &stream),
            0);
  const auto loadSound =
      reinterpret_cast<LoadSoundFn>(host.Services()[slots::kLoadSound]);
  EXPECT_NE(loadSound("dir"), 0u);  // plays for the default length
  ASSERT_EQ(host.Warnings().size(), 2u);
  EXPECT_EQ(host.Warnings()[0].rfind("OpenStream: cannot read ", 0), 0u)
      << host.Warnings()[0];
  EXPECT_NE(host.Warnings()[0].find(kHasDevices ? "/dev/zero: " : "/dir: "),
            std::string::npos)
      << host.Warnings()[0];
  EXPECT_NE(host.Warnings()[1].find("dir: is a folder, not a file"),
            std::string::npos)
      << host.Warnings()[1];
}

// Bitmaps: the size is checked from the header before decoding, and data
// the decoder had to make up past the end is an error.
TEST(HostileBitmapTest, ClearErrorsBeforeAndAfterDecoding) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string pngHeader =
      std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(12000) +
      be32(12000) + std::string("\x08\x06\x00\x00\x00", 5) + be32(0);
  const std::string p6 = "P6\n4 4\n255\n";
  struct Row {
    const char* name;
    std::string bytes;  // written to folder/name unless a folder
    std::string error;  // empty: decodes
  };
  const std::vector<Row> rows = {
      {"whole.ppm", p6 + std::string(48, '\x40'), ""},
      {"truncated.ppm", p6 + std::string(47, '\x40'), "cut short"},
      {"header-only.ppm", p6, "cut short"},
      {"huge.png", pngHeader, "12000 x 12000 pixels, more than the"},
      {"garbage.png", "not an image at all", "no image data"},
      // Nine digits still read; ten could overflow the decoder's int.
      {"long-number.ppm",
       "P6\n# a comment\n4 4\n000000255\n" + std::string(48, '\x40'), ""},
      {"overflowing.ppm", "P6 1111111111 4\n255\n",
       "a number of its PNM header is out of range"},
      {"dir", "", "is a folder, not a file"},
      // A 3 x 5 grey PNG whose first IDAT chunk is empty (found by fuzzing).
      {"empty-first-idat.png",
       std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(3) +
           be32(5) + std::string("\x08\x00\x00\x00\x00", 5) + be32(0) +
           be32(0) + "IDAT" + be32(0) + be32(10) + "IDAT" +
           std::string("x\x9c\x63\x60\xd0\x08\x60\x60\xd7\x0f", 10) + be32(0),
       "its first IDAT chunk is empty"},
  };
  fs::create_directory(folder + "/dir");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + row.name;
    if (!row.bytes.empty()) Write(path, row.bytes);
    std::string error;
    const auto image = standin::ReadImageFile(path, &error);
    if (row.error.empty()) {
      ASSERT_TRUE(image) << error;
      EXPECT_EQ(image->At(3, 3), 0xFF404040u);
    } else {
      EXPECT_FALSE(image);
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
  }
}

// Traces handed to `standin plot`: read as untrusted files, each fault a
// clear error naming the file and line, and nothing unbounded.
TEST(HostileTraceTest, EndsInAClearError) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path().string();
  const std::string record =
      "{\"time\":1,\"frame\":20,\"source\":\"a\",\"kind\":\"setd\"";
  struct Row {
    const char* name;
    std::string bytes;  // written to folder/name unless it is made below
    std::string error;  // expected in the error after "path"
  };
  std::vector<Row> rows = {
      {"nested.jsonl",
       record + ",\"value\":" + std::string(20000, '[') +
           std::string(20000, ']') + "}\n",
       ":1: nested deeper than 4 levels"},
      {"nested-in-text.jsonl",
       record + ",\"message\":\"" + std::string(100, '[') + "\"}\n", ""},
      {"huge-frame.jsonl",
       record + "}\n" + record.substr(0, 9) + ",\"frame\":1e300}\n",
       ":2: bad frame"},
      {"negative-frame.jsonl", "{\"frame\":-1,\"kind\":\"setd\"}",
       ":1: bad frame"},
      {"fraction-frame.jsonl", "{\"frame\":1.5,\"kind\":\"setd\"}",
       ":1: bad frame"},
      {"nan-frame.csv", "frame,kind\nnan,setd\n", ":2: bad frame"},
      {"infinite-time.jsonl", "{\"time\":\"inf\",\"kind\":\"setd\"}",
       ":1: bad time"},
      {"unknown-kind.jsonl", "{\"kind\":\"setd\\n!touch x\"}", ":1: bad kind"},
      {"open-quote.csv", "time,kind,message\n1,setd,\"a\n\nb\n",
       ":2: unterminated quote"},
      {"folder.jsonl", "", ": is a folder, not a file"},
      {"large.jsonl", "", ": is larger than the 64 MiB allowed for a trace"},
  };
  fs::create_directory(folder + "/folder.jsonl");
  // Sparse: the limit is judged before a byte is read.
  Write(folder + "/large.jsonl", "");
  fs::resize_file(folder + "/large.jsonl", standin::kTraceFile.maxBytes + 1);
  if (kHasDevices) {
#if !defined(_WIN32)
    fs::create_symlink("/dev/zero", folder + "/zero.jsonl");
    rows.push_back({"zero.jsonl", "", ": is not a regular file"});
    // A pipe nobody writes would block a reader that opened it.
    ASSERT_EQ(mkfifo((folder + "/pipe.csv").c_str(), 0600), 0);
    rows.push_back({"pipe.csv", "", ": is not a regular file"});
#endif
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + row.name;
    if (!row.bytes.empty()) Write(path, row.bytes);
    std::vector<standin::RunEvent> events;
    std::string error;
    const bool read = standin::ReadTrace(path, &events, &error);
    if (row.error.empty()) {
      EXPECT_TRUE(read) << error;
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(path + row.error), std::string::npos) << error;
  }
}

// Texts with line breaks, commas, quotes and tabs come back as written, in
// both forms; a CSV record spanning lines is still counted by its lines.
TEST(HostileTraceTest, TextsRoundTripInBothForms) {
  const ScratchFolder scratch;
  const std::vector<std::string> texts = {
      "two\nlines", "crlf\r\nend", "comma, and \"quotes\"", "\ttab", "\"",
      "\n",         "trailing\r"};
  for (const char* name : {"trace.csv", "trace.jsonl"}) {
    SCOPED_TRACE(name);
    const std::string path = scratch.PathTo(name);
    standin::TraceWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, &error)) << error;
    int frame = 0;
    for (const std::string& text : texts) {
      standin::RunEvent event{
          text, standin::RunEventKind::kWarning, {{"message", text}}, text};
      event.frame = ++frame;
      writer.Write(event);
    }
    ASSERT_TRUE(writer.Close(&error)) << error;
    std::vector<standin::RunEvent> events;
    ASSERT_TRUE(standin::ReadTrace(path, &events, &error)) << error;
    ASSERT_EQ(events.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(events[i].source, texts[i]);
      EXPECT_EQ(events[i].frame, static_cast<int>(i + 1));
      ASSERT_EQ(events[i].fields.size(), 1u);
      EXPECT_EQ(std::get<std::string>(events[i].fields[0].value), texts[i]);
    }
  }
  // Text that is not UTF-8 cannot be JSON: its broken bytes become U+FFFD
  // rather than ending the run.
  {
    standin::TraceWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(scratch.PathTo("latin1.jsonl"), &error)) << error;
    writer.Write({"caf\xE9", standin::RunEventKind::kNote, {}, ""});
    ASSERT_TRUE(writer.Close(&error)) << error;
    std::vector<standin::RunEvent> events;
    ASSERT_TRUE(
        standin::ReadTrace(scratch.PathTo("latin1.jsonl"), &events, &error))
        << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, "caf\xEF\xBF\xBD");
  }
  // A fault after a record of three lines is placed at its own line.
  scratch.Write("late.csv",
                "time,kind,message\n1,warning,\"a\nb\nc\"\n2,nothing,x\n");
  std::vector<standin::RunEvent> events;
  std::string error;
  EXPECT_FALSE(standin::ReadTrace(scratch.PathTo("late.csv"), &events, &error));
  EXPECT_NE(error.find("late.csv:5: bad kind"), std::string::npos) << error;
}

// A flood of one warning is shown once, counted, and kept once.
TEST_F(HostTest, AFloodOfOneWarningIsShownOnceWithItsCount) {
  using standin::ReportKind;
  std::vector<std::pair<std::string, uint64_t>> shown;
  host.SetReportSink([&](const standin::Report& report, uint64_t repeats) {
    shown.emplace_back(standin::PlacedText(report), repeats);
  });
  const standin::SourcePlace end{"parts.txt", 0, true};
  for (int i = 0; i < 100000; ++i) {
    host.ReportWarning(ReportKind::kPluginFile, "again", end);
  }
  for (size_t i = 0; i < 2 * standin::StandInHost::kKeptReports; ++i) {
    host.ReportWarning(ReportKind::kPluginFile,
                       "distinct " + std::to_string(i));
  }
  host.ReportRepeatedWarnings();
  EXPECT_EQ(host.WarningCount(),
            100000u + 2 * standin::StandInHost::kKeptReports);
  EXPECT_EQ(host.Warnings().size(), standin::StandInHost::kKeptReports);
  ASSERT_EQ(shown.size(), 2 + 2 * standin::StandInHost::kKeptReports);
  EXPECT_EQ(shown.front(),
            std::make_pair(std::string("parts.txt:end: again"), uint64_t{1}));
  EXPECT_EQ(shown.back(), std::make_pair(std::string("parts.txt:end: again"),
                                         uint64_t{100000}));
}

// Text from an aircraft or a plug-in reaches the terminal with every byte
// the terminal would act on written out, and everything else as it was.
TEST(HostileTextTest, ShownEscapedOnTheTerminal) {
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"Plain", "KX9 Kestrel <gear> 50%", "KX9 Kestrel <gear> 50%"},
      {"BackslashesStay", "sound\\canopy.wav \\n", "sound\\canopy.wav \\n"},
      {"Utf8Stays", "K\xC3\xB6nig \xE6\x97\xA5 \xF0\x9F\x9B\xA9",
       "K\xC3\xB6nig \xE6\x97\xA5 \xF0\x9F\x9B\xA9"},
      {"LineBreaks", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"EscapeAndBell", "\x1B[2J\x1B]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
      {"NulAndDelete", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
      {"C1Control",
       "\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},
      {"ReorderingAndSeparators",
       "\xE2\x80\xAE"
       "abc\xE2\x80\xA8",
       "\\xE2\\x80\\xAEabc\\xE2\\x80\\xA8"},
      {"StrayByte",
       "a\xFF"
       "b\x80",
       "a\\xFFb\\x80"},
      {"CutShort", "\xE2\x82", "\\xE2\\x82"},
      {"Overlong", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"BeyondUnicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(standin::TerminalText(row.text), row.shown) << row.name;
  }
}

// A second run in the same folder is refused while the first holds it, with
// the folder named in full however it was given, and the hold ends with its
// holder.
TEST(FolderLockTest, OneHolderAtATime) {
  const ScratchFolder scratch;
  standin::FolderLock first, second;
  std::string error;
  ASSERT_TRUE(first.Acquire(scratch.Path().string(), &error)) << error;
  const fs::path before = fs::current_path();
  fs::current_path(scratch.Path().parent_path());
  const std::string relative = scratch.Path().filename().string();
  EXPECT_FALSE(second.Acquire(relative, &error));
  const fs::path whole = fs::current_path() / relative;
  fs::current_path(before);
  EXPECT_EQ(error, whole.string() + " is held by another run (its lock " +
                       standin::FolderLock::kFileName +
                       " is taken); wait for that run to end (a run that "
                       "crashed holds nothing)");
  first.Release();
  EXPECT_TRUE(second.Acquire(scratch.Path().string(), &error)) << error;
}

// Whatever the aircraft's packer put at the lock's name other than a regular
// file is refused with an error naming it: no file is made elsewhere,
// nothing is written through a link, and a pipe does not block.
TEST(FolderLockTest, OnlyARegularFileAtTheLockName) {
  const ScratchFolder scratch;
  const fs::path folder = scratch.Path() / "data";
  const fs::path lock = folder / standin::FolderLock::kFileName;
  const fs::path outside = scratch.Path() / "elsewhere.txt";
  struct Row {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  std::vector<Row> rows = {
      {"folder", [&] { fs::create_directory(lock); },
       "is a folder, not a file"},
  };
#if !defined(_WIN32)
  rows.push_back({"link to nothing", [&] { fs::create_symlink(outside, lock); },
                  "is a link, and a link here is not followed"});
  rows.push_back({"link to a file",
                  [&] {
                    Write(outside.string(), "keep");
                    fs::create_symlink(outside, lock);
                  },
                  "is a link, and a link here is not followed"});
  rows.push_back({"pipe",
                  [&] { ASSERT_EQ(mkfifo(lock.string().c_str(), 0600), 0); },
                  "is not a regular file (a device, pipe or socket)"});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(outside, ignored);
    fs::create_directory(folder);
    row.plant();
    const bool outsideBefore = fs::exists(outside);
    standin::FolderLock holder;
    std::string error;
    EXPECT_FALSE(holder.Acquire(folder.string(), &error));
    EXPECT_EQ(error, "cannot use " + folder.string() + "/" +
                         standin::FolderLock::kFileName +
                         " as the run's lock: it " + row.why);
    EXPECT_EQ(fs::exists(outside), outsideBefore);
    if (outsideBefore) {
      std::ifstream kept(outside);
      std::string text;
      kept >> text;
      EXPECT_EQ(text, "keep");
    }
  }
}

}  // namespace
}  // namespace testing_support
