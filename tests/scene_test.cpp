// The stand-in host's key input, part keyframes and sounds, and the sound
// lengths it reads from WAVE files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "abi/service_table.h"
#include "definition/aircraft_run.h"
#include "standin/wave_file.h"
#include "support/definition_faults.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"
#include "support/services.h"
#include "support/wave_bytes.h"

namespace testing_support {
namespace {

// One row of the table below: a complete file as bytes, and the length the parser must find in it.
// The name becomes part of the test's name.
struct WaveCase {
  const char* name;
  std::string bytes;
  double seconds;  // < 0: refused
};

// Cuts bytes off the end and leaves the sizes in the headers as they were. drop must not exceed
// the length, or the unsigned subtraction wraps. In the TruncatedData row, 200 bytes of sound lose
// 101; the 99 left hold 49 whole two-byte frames, which at 100 frames per second is 0.49 s.
std::string Truncated(std::string bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// The expected length is the data bytes divided by rate times frame size. StereoEightBit has 3000
// bytes at 1000 frames per second and 2 bytes per frame, so 1.5 s; FloatFormat has 400 / (100 * 4)
// = 1 s. Strings with zero bytes inside are built with an explicit length, because a plain literal
// would end at the first zero.
const WaveCase kWaveCases[] = {
    {"MonoPcm", PcmWave(8000, 4000), 0.5},
    {"StereoEightBit",
     Riff(Chunk("fmt ", FormatBody(1, 2, 1000, 8)) +
          Chunk("data", std::string(3000, '\0'))),
     1.5},
    {"FloatFormat",
     Riff(Chunk("fmt ", FormatBody(3, 1, 100, 32)) +
          Chunk("data", std::string(400, '\0'))),
     1.0},
    {"ExtensibleWithLongerFmt",
     Riff(Chunk("fmt ", FormatBody(0xFFFE, 1, 100, 16) + std::string(24, 'x')) +
          Chunk("data", std::string(100, '\0'))),
     0.5},
    // An odd-sized chunk before the sound is padded to an even length.
    {"OddChunkFirst",
     Riff(Chunk("LIST", "abc") + Chunk("fmt ", FormatBody(1, 1, 100, 16)) +
          Chunk("data", std::string(200, '\0'))),
     1.0},
    {"WrongRiffSize",
     [] {
       // Bytes 4 to 7 hold the RIFF size. With them zeroed the 50 frames must still count, so the
       // parser may not rely on that field.
       std::string bytes = PcmWave(100, 50);
       bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
       return bytes;
     }(),
     0.5},
    // A data chunk that claims more than the file holds counts what is there,
    // whole frames only.
    {"TruncatedData", Truncated(PcmWave(100, 100), 101), 0.49},
    {"NotRiff", "RIFX" + PcmWave(100, 10).substr(4), -1},
    {"TooShort", "RIFF", -1},
    {"ShortFmt",
     Riff(Chunk("fmt ", FormatBody(1, 1, 100, 16).substr(0, 14)) +
          Chunk("data", std::string(10, '\0'))),
     -1},
    // A fmt chunk whose 16 bytes run past the end of the file.
    {"FmtCutOffByTheEnd",
     Riff(Chunk("data", "") + std::string("fmt \x10\0\0\0\x01\0", 10)), -1},
    {"NoData", Riff(Chunk("fmt ", FormatBody(1, 1, 100, 16))), -1},
    {"NoFmt", Riff(Chunk("data", std::string(10, '\0'))), -1},
    {"Compressed",
     Riff(Chunk("fmt ", FormatBody(2, 1, 100, 4)) +
          Chunk("data", std::string(10, '\0'))),
     -1},
    {"NoRate",
     Riff(Chunk("fmt ", FormatBody(1, 1, 0, 16)) +
          Chunk("data", std::string(10, '\0'))),
     -1},
    {"NoFrameSize",
     Riff(Chunk("fmt ", FormatBody(1, 1, 100, 0)) +
          Chunk("data", std::string(10, '\0'))),
     -1},
};

class WaveFileTest : public ::testing::TestWithParam<WaveCase> {};

// A refused file must also give a reason; for an accepted one the reason is printed only if
// parsing fails.
TEST_P(WaveFileTest, LengthFromTheHeaders) {
  std::string why;
  const auto info = standin::ParseWave(GetParam().bytes, &why);
  if (GetParam().seconds < 0) {
    EXPECT_FALSE(info);
    EXPECT_FALSE(why.empty());
  } else {
    // Must be an ASSERT, because the next line reads through info.
    ASSERT_TRUE(info) << why;
    EXPECT_DOUBLE_EQ(info->Seconds(), GetParam().seconds);
  }
}

// ByName makes the row names into test names, so a new row needs a unique name of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, WaveFileTest, ::testing::ValuesIn(kWaveCases),
                         ByName());

// Gives the host a stream folder of its own holding one real sound: 500 frames at 1000 per second,
// so half a second long.
class SceneServicesTest : public HostTest {
 protected:
  void SetUp() override {
    folder.Write("sound/half.wav", PcmWave(1000, 500));
    host.SetStreamFolder(folder.Path().string());
  }

  ScratchFolder folder;
};

// Time moves only through SetSimulatedTime, so the ends of sounds can be checked exactly and
// without waiting.
TEST_F(SceneServicesTest, SoundsPlayForTheirLengthInSimulatedTime) {
  auto load = Service<slots::kLoadSound>(host);
  auto play = Service<slots::kPlaySound>(host);
  auto playing = Service<slots::kIsSoundPlaying>(host);
  auto stop = Service<slots::kStopSound>(host);

  const SoundHandle half = load("sound\\half.wav");
  EXPECT_EQ(half, 1u);
  EXPECT_EQ(load("sound\\half.wav"), half);  // one handle per name
  // Handle 0 stands for no sound: asking about it or stopping it is allowed and leaves no warning,
  // as the last check shows.
  EXPECT_EQ(playing(0), 0);
  EXPECT_EQ(playing(half), 0);

  host.SetSimulatedTime(10.0);
  play(half, 0.75f);
  EXPECT_EQ(host.Scene().SoundOf(half)->volume, 0.75f);
  // Started at 10.0 and 0.5 s long, the sound still plays at 10.49 and is over at exactly 10.5:
  // the end itself no longer counts as playing.
  for (const auto& [at, expected] :
       {std::pair{10.0, 1}, {10.49, 1}, {10.5, 0}, {11.0, 0}}) {
    host.SetSimulatedTime(at);
    EXPECT_EQ(playing(half), expected) << "at " << at;
  }

  // The second play is cut off at 20.1, before its own end at 20.5.
  host.SetSimulatedTime(20.0);
  play(half, 0.75f);
  host.SetSimulatedTime(20.1);
  stop(half);
  EXPECT_EQ(playing(half), 0);
  stop(0);  // nothing to stop: no event, no complaint
  // Stopping a sound that is already stopped records nothing, so only one stop event is expected.
  stop(half);

  using Kind = standin::SceneEvent::Kind;
  // Copied before NoteEndedSounds runs, so the list shows that asking whether a sound plays does
  // not itself record its end.
  std::vector<std::pair<Kind, double>> events;
  for (const auto& event : host.Scene().Events()) {
    events.emplace_back(event.kind, event.at);
  }
  host.Scene().NoteEndedSounds(30.0);  // the first play ended, not noted yet
  EXPECT_EQ(events, (std::vector<std::pair<Kind, double>>{
                        {Kind::kSoundPlayed, 10.0},
                        {Kind::kSoundPlayed, 20.0},
                        {Kind::kSoundStopped, 20.1}}));
  EXPECT_TRUE(host.Warnings().empty());
}

TEST_F(SceneServicesTest, SoundWithoutAFilePlaysForTheDefaultLength) {
  const SoundHandle missing =
      Service<slots::kLoadSound>(host)("sound\\none.wav");
  ASSERT_NE(missing, 0u);
  EXPECT_FALSE(host.Scene().SoundOf(missing)->fromFile);
  EXPECT_EQ(host.Scene().SoundOf(missing)->seconds,
            standin::SceneState::kDefaultSoundSeconds);
  ASSERT_EQ(host.Warnings().size(), 1u);
  EXPECT_NE(host.Warnings()[0].find("sound/none.wav"), std::string::npos);

  // Handle 99 was never given out; playing it adds one more warning and no host error.
  Service<slots::kPlaySound>(host)(99, 0.5f);
  EXPECT_EQ(host.Warnings().size(), 2u);
}

// Every call for the user's aircraft records an event, but changed is true only when the keyframe
// differs from the one before: 4, 4, 5 gives true, false, true.
TEST_F(SceneServicesTest, KeyframesOfTheUserAircraftOnly) {
  auto set = Service<slots::kSetPartKeyframe>(host);
  ObjectRef user = host.UserVehicle();
  set(&user, "canopy", 4);
  set(&user, "canopy", 4);
  set(&user, "canopy", 5);
  EXPECT_EQ(host.Scene().Keyframe("canopy"), 5);
  std::vector<bool> changed;
  for (const auto& event : host.Scene().Events()) {
    changed.push_back(event.changed);
  }
  EXPECT_EQ(changed, (std::vector<bool>{true, false, true}));

  // An empty reference is not the user's vehicle, so the host reports an error and leaves the
  // keyframe at 5.
  ObjectRef other{};
  set(&other, "canopy", 9);
  EXPECT_EQ(host.Scene().Keyframe("canopy"), 5);
  ASSERT_EQ(host.Errors().size(), 1u);
  // Needed because TearDown fails the test on errors still held, and this one was expected.
  host.ClearErrors();
}

// The part a keyframe is for is the name the plug-in passes, wherever the
// text lies: one buffer written over between calls, one name from two
// places, or names from ever new places (more of them than the parts).
TEST_F(SceneServicesTest, NamesAreTheTextPassedNotWhereItLies) {
  auto set = Service<slots::kSetPartKeyframe>(host);
  ObjectRef user = host.UserVehicle();
  char buffer[16];
  std::vector<std::pair<std::string, bool>> expected;  // name, changed
  // Writes the name into the given buffer, passes it on and notes the event that must follow.
  // Names must fit the 16-byte buffers.
  const auto setFrom = [&](char* text, const char* name, int keyframe,
                           bool changed) {
    std::strcpy(text, name);
    set(&user, text, keyframe);
    expected.emplace_back(name, changed);
  };
  setFrom(buffer, "canopy", 1, true);
  setFrom(buffer, "flap", 2, true);
  // The buffer held "flap" a moment ago, yet canopy is still at 1, so this is no change.
  setFrom(buffer, "canopy", 1, false);
  setFrom(buffer, "canopy", 3, true);
  char other[16];
  setFrom(other, "flap", 2, false);
  // Odd passes set canopy to the 3 it already has, so nothing changes. Even passes set gear to i /
  // 2, from 0 up to 149, a change each time; the first 0 counts too, as gear had no keyframe yet.
  for (int i = 0; i < 300; ++i) {
    // Freed at the end of each pass, so the next name may well land at the same address.
    auto text = std::make_unique<char[]>(16);
    setFrom(text.get(), i % 2 ? "canopy" : "gear", i % 2 ? 3 : i / 2,
            i % 2 == 0);
  }

  EXPECT_EQ(
      host.Scene().Keyframes(),
      (std::map<std::string, int>{{"canopy", 3}, {"flap", 2}, {"gear", 149}}));
  // Read after the loop's buffers are gone, so the events must hold names that do not depend on
  // them.
  std::vector<std::pair<std::string, bool>> events;
  for (const auto& event : host.Scene().Events()) {
    events.emplace_back(event.name, event.changed);
  }
  EXPECT_EQ(events, expected);
}

// The events' names stay whole however many sounds load after them.
TEST_F(SceneServicesTest, EventsKeepTheirNamesAsSoundsLoad) {
  auto load = Service<slots::kLoadSound>(host);
  host.Scene().TakeEvents();
  Service<slots::kPlaySound>(host)(load("sound\\half.wav"), 1.0f);
  // Many new names make the host's store of sounds grow, which would expose an event whose name
  // pointed into storage that has moved.
  for (int i = 0; i < 100; ++i) {
    load(("sound\\missing_with_a_long_name_" + std::to_string(i)).c_str());
  }
  host.SetSimulatedTime(5.0);
  // The half-second sound is over by now, so this adds the second event with its name.
  host.Scene().NoteEndedSounds(5.0);
  std::vector<std::string> names;
  for (const auto& event : host.Scene().Events())
    names.emplace_back(event.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"sound\\half.wav", "sound\\half.wav"}));
}

// Backslashes become slashes, and relative names get the stream folder in front. A leading slash
// or a drive letter marks a path as absolute, and it keeps its place.
TEST_F(SceneServicesTest, PathsResolveAgainstTheStreamFolder) {
  host.SetStreamFolder("/planes/kx9");
  EXPECT_EQ(host.ResolvePath("modules\\pc\\KeyMoves.txt"),
            "/planes/kx9/modules/pc/KeyMoves.txt");
  EXPECT_EQ(host.ResolvePath("sound/a.wav"), "/planes/kx9/sound/a.wav");
  EXPECT_EQ(host.ResolvePath("/abs/a.wav"), "/abs/a.wav");
  EXPECT_EQ(host.ResolvePath("C:\\abs\\a.wav"), "C:/abs/a.wav");
}

TEST_F(SceneServicesTest, KeyDirectivesSwitchInputAndPress) {
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  ASSERT_TRUE(run.LoadText("keys.txt", R"(
    <plug> fluidpower
    <when> 0.1 <keyi> off
    <when> 0.2 <keyp> 70
    <when> 0.3 <keyi> on <keyp> 71
  )",
                           ".", &error))
      << error;
  // Loading alone switches nothing: the first <keyi> is due at 0.1 s.
  EXPECT_TRUE(host.Scene().KeyInputEnabled());
  // Runs past 0.3 s so that all three <when> times are reached, the last of which turns input on
  // again.
  run.Run({0.1, 0.4, false});
  EXPECT_TRUE(host.Scene().KeyInputEnabled());
  const std::string text = log.str();
  // A key pressed while input is off is still logged, with a note. The \n after the last text
  // proves that the note is gone once input is on.
  for (const char* expected :
       {"0.1 s  (event)        key input off",
        "0.2 s  (event)        key 70 (F) pressed (key input off)",
        "0.3 s  (event)        key input on",
        "0.3 s  (event)        key 71 (G) pressed\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n"
                                                      << text;
  }

  const std::pair<const char*, const char*> faults[] = {
      {"<keyi> maybe", "<keyi> takes on or off"},
      {"<keyp> F", "<keyp> takes a key code"},
      {"<keyp> 1 2", "too many items for <keyp>"},
  };
  for (const auto& [definition, expected] : faults) {
    // Loads each text into a fresh host, so the expected errors do not reach this fixture's host
    // and its TearDown.
    ExpectDefinitionFault(definition, expected);
  }
}

}  // namespace
}  // namespace testing_support
