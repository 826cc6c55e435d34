// The stand-in host's world objects: definition files, creation and
// destruction, motion, and the geometry services behind the effect.
#include "standin/world_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "abi/service_table.h"
#include "support/harness.h"
#include "support/scratch_folder.h"
#include "support/services.h"
#include "support/world_object_text.h"

namespace testing_support {
namespace {

std::string Definition(const std::string& model,
                       const std::string& lineBreak = "\n") {
  return WorldObjectText(model, lineBreak);
}

// The second name contains a blank, so the model must be taken as the whole line, without the
// carriage return.
TEST(WorldObjectDefinitionTest, TakesTheSixteenLinesWithEitherLineBreak) {
  std::string error;
  EXPECT_EQ(standin::ParseWorldObjectDefinition(Definition("puff"), &error),
            "puff");
  EXPECT_EQ(standin::ParseWorldObjectDefinition(Definition("big smoke", "\r\n"),
                                                &error),
            "big smoke");
}

TEST(WorldObjectDefinitionTest, FaultsNameTheLine) {
  std::string wrongFlag = Definition("puff");
  // 11 is the length of the text being replaced, minus sign included.
  wrongFlag.replace(wrongFlag.find("-2147483339"), 11, "2147483957");
  const std::string full = Definition("puff");
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1 is missing: the file has 0 lines, not 16"},
      {full.substr(0, full.rfind("<endo>")),
       "line 16 is missing: the file has 15 lines, not 16"},
      {full.substr(0, full.size() - 1),
       "line 16 does not end with a line break"},
      {wrongFlag,
       "line 6 should read \"-2147483339\" but reads \"2147483957\""},
      {Definition(""), "line 13 should name the model but is empty"},
      {full + "<endo>\n", "text after line 16"},
      {"<bgno>\n<wobj>\nmobj\n<bgno>\n<flag>\n-2147483339\n<detl>\n2\n",
       "line 8 should read \"1\" but reads \"2\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string error;
    EXPECT_FALSE(standin::ParseWorldObjectDefinition(text, &error)) << text;
    EXPECT_EQ(error, expected);
  }
}

class WorldObjectServiceTest : public HostTest {
 protected:
  // Loads a plug-in to own the objects; its reference number is what Create passes to the service.
  void SetUp() override { plugin = &Load("fxspawner"); }

  // Makes the call through CallAs, so that the host counts it as the plug-in's own, made during
  // its time slice. The result is null when the service refuses.
  HostObject* Create(const std::string& path) {
    HostObject* created = nullptr;
    host.CallAs(*plugin, "ObjectTimeSlice", [&] {
      created = Service<slots::kCreateWorldObject>(host)(
          path.c_str(), plugin->assignedReference);
    });
    return created;
  }

  void Destroy(HostObject* object) {
    Service<slots::kDestroyWorldObject>(host)(object);
  }

  // The services that get and set a position or an orientation take the same two arguments, so the
  // slot alone picks the one to call.
  template <int Slot>
  void CallVector(ObjectRef* ref, Vector3* vector) {
    Service<Slot>(host)(ref, vector);
  }

  void WriteFile(const std::string& path, const std::string& text) {
    workingDirectory.Write(path, text);
  }

  // As a member it is built before SetUp runs, so the folder is in place when the plug-in is
  // loaded, and it is destroyed before the HostTest part of the object.
  ScratchFolder workingDirectory{ScratchFolder::kWorkingDirectory};
  standin::LoadedPlugin* plugin = nullptr;
};

TEST_F(WorldObjectServiceTest, BuildsAWorldObjectOfTheModelTheFileNames) {
  WriteFile("data/puff.txt", Definition("puff"));
  // The doubled slash opens the same file that was written with a single one. The path is kept as
  // the caller gave it, which the check of definitionPath below confirms.
  HostObject* object = Create("data//puff.txt");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->instance, nullptr);
  EXPECT_EQ(object->referenceNumber, plugin->assignedReference);
  const standin::HostObjectRecord* record = host.ObjectRecord(object);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->isWorldObject);
  // The reference inside the object is how the host finds it again: first the kind, then the
  // record's id, then 0.
  EXPECT_EQ(object->object.words[0], standin::WorldObjects::kRefKind);
  EXPECT_EQ(object->object.words[1], record->id);
  EXPECT_EQ(object->object.words[2], 0u);

  const standin::WorldObject* world = host.World().Find(&object->object);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->model, "puff");
  EXPECT_EQ(world->owner, "fxspawner");
  EXPECT_EQ(world->definitionPath, "data//puff.txt");
  EXPECT_EQ(host.World().LiveCount(), 1u);
  // Creating the object must log exactly one event, credited to the plug-in and not to the host.
  const auto events = host.TakeRunEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "fxspawner");
  EXPECT_EQ(events[0].kind, standin::RunEventKind::kObjectCreated);
  EXPECT_NE(events[0].text.find("\"puff\" appears"), std::string::npos);
}

TEST_F(WorldObjectServiceTest, MissingFileIsAWarningAndMalformedOneAnError) {
  EXPECT_EQ(Create("data//none.txt"), nullptr);
  // A missing file leaves the errors empty; it is only a warning, though the caller gets null in
  // both cases.
  EXPECT_TRUE(host.Errors().empty());
  ASSERT_EQ(host.Warnings().size(), 1u);
  EXPECT_NE(host.Warnings()[0].find("cannot read data//none.txt"),
            std::string::npos);

  // The text stops after three lines, but the wrong third line is reported ahead of the missing
  // fourth.
  WriteFile("data/bad.txt", "<bgno>\n<wobj>\nlamp\n");
  EXPECT_EQ(Create("data//bad.txt"), nullptr);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0],
            "CreateWorldObject: data//bad.txt is not a world-object "
            "definition: line 3 should read \"mobj\" but reads \"lamp\"");
  host.ClearErrors();

  WriteFile("data/puff.txt", Definition("puff"));
  HostObject* stray = nullptr;
  // Calls the service directly with a reference that belongs to no plug-in. The file is a good
  // one, so the reference is the only thing that can be refused.
  stray = Service<slots::kCreateWorldObject>(host)("data//puff.txt", 999);
  EXPECT_EQ(stray, nullptr);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("names no loaded plug-in"),
            std::string::npos);
  host.ClearErrors();
  // None of the three refused calls may leave a live object behind.
  EXPECT_EQ(host.World().LiveCount(), 0u);
}

TEST_F(WorldObjectServiceTest, PositionAndOrientationOfWorldObjects) {
  WriteFile("data/puff.txt", Definition("puff"));
  HostObject* object = Create("data//puff.txt");
  ASSERT_NE(object, nullptr);
  // Differs from the object's position in every coordinate, so a write that reached the aircraft
  // by mistake would show.
  host.Aircraft().position = {{1.0, 2.0, 3.0}};

  Vector3 position = {{10.5, -20.25, 30.125}};
  Vector3 orientation = {{0.1, 0.2, 0.3}};
  CallVector<slots::kSetObjectPosition>(&object->object, &position);
  CallVector<slots::kSetObjectOrientation>(&object->object, &orientation);
  Vector3 read{};
  CallVector<slots::kGetObjectPosition>(&object->object, &read);
  EXPECT_EQ(read.v[0], 10.5);
  EXPECT_EQ(read.v[2], 30.125);
  CallVector<slots::kGetObjectOrientation>(&object->object, &read);
  EXPECT_EQ(read.v[1], 0.2);
  EXPECT_EQ(host.Aircraft().position.v[0], 1.0);  // the aircraft stays put

  // The user's aircraft can be placed too.
  ObjectRef user = host.UserVehicle();
  // The same service as before; the reference decides whether an object or the aircraft moves.
  CallVector<slots::kSetObjectPosition>(&user, &position);
  EXPECT_EQ(host.Aircraft().position.v[1], -20.25);
  EXPECT_TRUE(host.Errors().empty());

  // A reference that matches neither the user's aircraft nor a world object.
  ObjectRef nothing{{3, 12345, 0}};
  CallVector<slots::kGetObjectPosition>(&nothing, &read);
  // The instance word has to be 0 when an object is destroyed, or that would add an error of its
  // own and upset the count of two below.
  object->instance = nullptr;
  Destroy(object);
  // The object is destroyed but its memory can still be read, because the host keeps the latest
  // destroyed ones. The late call is an error, and the errors stand in the order of the calls.
  CallVector<slots::kSetObjectPosition>(&object->object, &position);
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_NE(host.Errors()[0].find("neither the user's aircraft nor a world"),
            std::string::npos);
  EXPECT_NE(host.Errors()[1].find("already destroyed"), std::string::npos);
  host.ClearErrors();
}

TEST_F(WorldObjectServiceTest, DestroyWantsALiveWorldObjectWithItsWordCleared) {
  WriteFile("data/puff.txt", Definition("puff"));
  HostObject* object = Create("data//puff.txt");
  ASSERT_NE(object, nullptr);
  Destroy(object);
  EXPECT_EQ(host.World().LiveCount(), 0u);
  EXPECT_TRUE(host.ObjectRecord(object)->destroyed);
  EXPECT_TRUE(host.Errors().empty());

  // The second destruction is reported and changes nothing else. It is the first of the three
  // errors, which are checked in order below.
  Destroy(object);  // twice
  HostObject* marked = Create("data//puff.txt");
  int mark = 0;
  marked->instance = &mark;
  Destroy(marked);  // instance word not cleared: noted, still destroyed
  // An object created for a plug-in is not a world object, so this service must refuse it;
  // DestroyObject ends it properly at the close of the test.
  HostObject* pluginObject =
      host.CreateObject(tags::kSubsystem, MakeTag("sefx"));
  Destroy(pluginObject);
  ASSERT_EQ(host.Errors().size(), 3u);
  EXPECT_NE(host.Errors()[0].find("already destroyed"), std::string::npos);
  EXPECT_NE(host.Errors()[1].find("instance data word is not 0"),
            std::string::npos);
  EXPECT_NE(host.Errors()[2].find("not a world object"), std::string::npos);
  EXPECT_EQ(host.World().LiveCount(), 0u);
  host.ClearErrors();
  // The word still points at a local variable, so it is cleared before that variable goes out of
  // scope.
  marked->instance = nullptr;
  host.DestroyObject(pluginObject);
}

// An effect makes and destroys objects all through a run: the host keeps
// only the most recently destroyed ones, to report a late use of them.
TEST_F(WorldObjectServiceTest, DestroyedObjectsAreReleased) {
  WriteFile("data/puff.txt", Definition("puff"));
  constexpr size_t kKept = standin::WorldObjects::kKeptDestroyed;
  const size_t recordsBefore = host.Objects().size();
  HostObject* last = nullptr;
  // Three times as many as are kept, so that the oldest have to be released over and over and not
  // just once.
  for (size_t i = 0; i < 3 * kKept; ++i) {
    last = Create("data//puff.txt");
    ASSERT_NE(last, nullptr);
    Destroy(last);
  }
  // The list holds destroyed objects as well. None is alive here, so its size is exactly the
  // number kept; the host's records grow by the same number, and those from before the loop stay.
  EXPECT_EQ(host.World().All().size(), kKept);
  EXPECT_EQ(host.Objects().size(), recordsBefore + kKept);
  // Every record kept is still found by its handle.
  for (const auto& record : host.Objects()) {
    // Releasing old records must not upset the lookup: each handle still has to lead to its own
    // record, not to a neighbour or to nothing.
    EXPECT_EQ(host.ObjectRecord(&record->abi), record.get()) << record->id;
  }
  Vector3 read{};
  // Only the last object is certain to be among those kept; the first ones have been released, and
  // their pointers must not be used.
  CallVector<slots::kGetObjectPosition>(&last->object, &read);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("already destroyed"), std::string::npos);
  host.ClearErrors();
}

TEST_F(WorldObjectServiceTest, RelatePositionsGivesTheSecondSeenFromTheFirst) {
  const Vector3 from = {{1.5, -2.0, 10.0}};
  const Vector3 to = {{4.5, 2.0, 15.25}};
  Vector3 result{};
  // The order is result, first, second. The answer is the second minus the first, so 4.5 - 1.5
  // gives 3.0 and 2.0 - (-2.0) gives 4.0. All the values are exact in binary, and the returned
  // pointer is the caller's own result.
  Vector3* returned =
      Service<slots::kRelatePositions>(host)(&result, &from, &to);
  EXPECT_EQ(returned, &result);
  EXPECT_EQ(result.v[0], 3.0);
  EXPECT_EQ(result.v[1], 4.0);
  EXPECT_EQ(result.v[2], 5.25);
}

TEST_F(WorldObjectServiceTest, ComputeOrientationLooksAlongThePair) {
  Vector3 input = {{0.1, 0.2, 0.3}};
  Vector3 pair[2] = {{{1.0, 1.0, 1.0}}, {{4.0, 5.0, 6.0}}};
  // Filled with nines so that a component the service fails to write is noticed.
  Vector3 orientation = {{9.0, 9.0, 9.0}};
  // The pair differs by 3, 4 and 5. The level distance is the root of 9 + 16, which is 5, so the
  // climb is atan2(5, 5), or 45 degrees, and the heading is atan2(4, 3). Both are added to the
  // input angles, while the third angle passes through unchanged.
  Service<slots::kComputeOrientation>(host)(&input, &orientation, pair);
  EXPECT_EQ(orientation.v[0], 0.1 + std::atan2(5.0, 5.0));  // climb
  EXPECT_EQ(orientation.v[1], 0.2 + std::atan2(4.0, 3.0));  // heading
  EXPECT_EQ(orientation.v[2], 0.3);

  // Two equal points give no direction. atan2(0, 0) is 0, so the input angles come through alone,
  // here all zero, and nothing remains of the earlier result.
  Vector3 zero[2] = {};
  Vector3 none{};
  Service<slots::kComputeOrientation>(host)(&none, &orientation, zero);
  EXPECT_EQ(orientation.v[0], 0.0);
  EXPECT_EQ(orientation.v[1], 0.0);
  EXPECT_EQ(orientation.v[2], 0.0);
}

}  // namespace
}  // namespace testing_support
