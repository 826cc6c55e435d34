// The stand-in host's own behaviour: streams, bus, memory, traps and the
// aircraft definition.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "abi/service_table.h"
#include "standin/aircraft.h"
#include "standin/data_bus.h"
#include "standin/memory.h"
#include "standin/text_stream.h"
#include "support/definition_faults.h"
#include "support/harness.h"

namespace testing_support {
namespace {

using standin::Datum;
using standin::TextStream;

TEST(TextStreamTest, ReadsTagsStringsWordsAndSkipsComments) {
  TextStream stream("t",
                    "// heading\n<numP> 2 // count\n<Part> \"KX9 Kestrel\" "
                    "65 canopy \"0.05,1,2\" -1.5e1\n");
  ASSERT_TRUE(stream.Error().empty());
  EXPECT_EQ(stream.NextTag(), MakeTag("numP"));
  int count = 0;
  EXPECT_TRUE(stream.ReadInt(&count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(stream.NextTag(), MakeTag("Part"));
  char name[8];
  EXPECT_TRUE(stream.ReadString(name, sizeof name));
  EXPECT_STREQ(name, "KX9 Kes");  // cut to the limit with its terminator
  int key = 0;
  EXPECT_TRUE(stream.ReadInt(&key));
  EXPECT_EQ(key, 65);
  std::string word, triple;
  EXPECT_TRUE(stream.ReadText(&word));
  EXPECT_TRUE(stream.ReadText(&triple));
  EXPECT_EQ(word, "canopy");
  EXPECT_EQ(triple, "0.05,1,2");
  float value = 0;
  EXPECT_TRUE(stream.ReadFloat(&value));
  EXPECT_EQ(value, -15.0f);
  EXPECT_TRUE(stream.AtEnd());
}

TEST(TextStreamTest, ReadersNeverConsumeATagAndLeaveValuesOnAMiss) {
  std::vector<std::string> warnings;
  TextStream stream("t", "word 99999999999 <next>");
  stream.SetWarn([&](const std::string& text) { warnings.push_back(text); });
  int value = 7;
  EXPECT_FALSE(stream.ReadInt(&value));  // a word: consumed, value kept
  EXPECT_FALSE(stream.ReadInt(&value));  // out of 32-bit range
  EXPECT_EQ(value, 7);
  char text[4] = "abc";
  EXPECT_FALSE(stream.ReadString(text, sizeof text));  // at a tag
  EXPECT_STREQ(text, "");
  EXPECT_EQ(stream.NextTag(), MakeTag("next"));
  float real = 2.5f;
  EXPECT_FALSE(stream.ReadFloat(&real));  // at the end
  EXPECT_EQ(real, 2.5f);
  EXPECT_EQ(warnings.size(), 4u);
}

TEST(TextStreamTest, SyntaxFaultsSayWhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"<ab> 1", "t:1: a tag is four characters between < and >"},
      {"\n\"open", "t:2: quoted string is not closed"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(TextStream("t", text).Error(), error);
  }
}

TEST(TextStreamTest, DataMessageIsFourTagTextsOverAZeroedRecord) {
  TextStream stream("t", "\"getd\" suct \"int\" \"\"");
  DataMessage message;
  std::memset(&message, 0xCC, sizeof message);
  EXPECT_TRUE(stream.ReadDataMessage(&message));
  DataMessage expected{};
  expected.id = tags::kGetData;
  expected.dataTag = MakeTag("suct");
  expected.dataType = tags::kInt;  // padded with a space
  EXPECT_EQ(Bytes(message), Bytes(expected));
}

TEST(DataBusTest, GetWritesTheHeldFormAndLeavesUnheldAlone) {
  standin::DataBus bus;
  bus.Hold(MakeTag("indx"), MakeTag("supc"), Datum::Int(-3));
  bus.Hold(MakeTag("thro"), MakeTag("Thr1"), Datum::Real(0.5));

  DataMessage query{};
  query.id = tags::kGetData;
  query.dataTag = MakeTag("supc");
  query.receiver = MakeTag("indx");
  std::memset(query.value, 0xEE, sizeof query.value);
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadIntValue(query), -3);
  EXPECT_EQ(query.value[4], 0xEE);  // an int answer writes four bytes only

  query.dataTag = MakeTag("Thr1");
  query.receiver = MakeTag("thro");
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadRealValue(query), 0.5);

  query.dataTag = MakeTag("none");
  WriteRealValue(query, 9.0);
  EXPECT_EQ(bus.Deliver(query, "t"), 0);
  EXPECT_EQ(ReadRealValue(query), 9.0);

  // No receiver: any holder of the datum answers.
  query.dataTag = MakeTag("supc");
  query.receiver = 0;
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadIntValue(query), -3);
  EXPECT_EQ(bus.Messages().size(), 4u);
}

TEST(DataBusTest, SetStoresInTheFormItsTypeNames) {
  standin::DataBus bus;
  DataMessage set{};
  set.id = tags::kSetData;
  set.dataTag = MakeTag("hyso");
  set.receiver = tags::kIndicators;
  set.dataType = tags::kInt;
  WriteIntValue(set, 850);
  bus.Deliver(set, "t");
  auto held = bus.Find(tags::kIndicators, MakeTag("hyso"));
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->isReal);
  EXPECT_EQ(held->intValue, 850);

  set.dataType = 0;  // no type: a new datum is a double
  set.dataTag = MakeTag("Thr1");
  WriteRealValue(set, 0.9);
  bus.Deliver(set, "t");
  held = bus.Find(tags::kIndicators, MakeTag("Thr1"));
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->isReal);
  EXPECT_EQ(held->realValue, 0.9);
}

TEST(HostMemoryTest, AccountsFillsFailsAndReportsBadFrees) {
  std::vector<std::string> errors;
  standin::HostMemory memory(
      [&](const std::string& text) { errors.push_back(text); });
  auto* block = static_cast<uint8_t*>(memory.Allocate(16));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], standin::HostMemory::kFreshFill);
  EXPECT_EQ(block[15], standin::HostMemory::kFreshFill);
  memory.FailAllocation(2);
  void* second = memory.Allocate(8);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(memory.Allocate(8), nullptr);  // the second from then
  EXPECT_EQ(memory.Allocate(standin::HostMemory::kLargestBlock + 1), nullptr);
  EXPECT_EQ(memory.LiveBlocks(), 2u);
  memory.Free(block);
  memory.Free(block);
  int local = 0;
  memory.Free(&local);
  EXPECT_EQ(errors.size(), 2u);
  memory.Free(second);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  EXPECT_EQ(
      memory.Requests(),
      (std::vector<size_t>{16, 8, 8, standin::HostMemory::kLargestBlock + 1}));
}

class StandInHostTest : public HostTest {};

TEST_F(StandInHostTest, UnprovidedSlotsAreTrapsThatReportTheirNumber) {
  using Call = void (*)(void);
  reinterpret_cast<Call>(host.Services()[3])();
  reinterpret_cast<Call>(host.Services()[546])();
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_NE(host.Errors()[0].find("slot 3 "), std::string::npos);
  EXPECT_NE(host.Errors()[1].find("slot 546 "), std::string::npos);
  host.ClearErrors();
}

TEST_F(StandInHostTest, MissingPluginIsAClearError) {
  EXPECT_EQ(host.Load("nosuchplugin"), nullptr);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("nosuchplugin"), std::string::npos);
  host.ClearErrors();
}

TEST_F(StandInHostTest, AircraftCreatesReadsResetsAndRuns) {
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  ASSERT_TRUE(run.LoadText("test.txt", R"(
    <airc> "Test Kestrel"
    <plug> fluidpower
    <datm> "indn" "suct" real 3.0
    <datm> "indx" "gear" int 0
    <bgno> <objt> subs hyso
      <mes1> "getd" "gear" "int " "indx"
    <endo>
    <when> 0.5
    <datm> "indn" "suct" real 0.5
    <datm> "indx" "gear" int 1
  )",
                           ".", &error))
      << error;
  EXPECT_EQ(host.UserAircraftName(), "Test Kestrel");
  ASSERT_EQ(host.Objects().size(), 1u);
  EXPECT_EQ(run.Run({0.1, 1.0, false}), 10);
  run.Shutdown();
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  const std::string text = log.str();
  EXPECT_NE(text.find("fluidpower     setd indn/hyso = 1050"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("fluidpower     setd indn/hyso = 0"), std::string::npos)
      << text;
}

TEST_F(StandInHostTest, AircraftDefinitionFaultsAreClear) {
  const std::pair<const char*, const char*> cases[] = {
      {"<plug> nosuch", "cannot load plug-in \"nosuch\""},
      {"<bgno> <objt> subs hyso <endo>",
       "no loaded plug-in registered subs/hyso"},
      {"<when> 1 <plug> fluidpower", "<plug> belongs before the first <when>"},
      {"<datm> indn suct real", "<datm> takes a receiver"},
      {"<datm> indn suct text 1", "form is int or real"},
      {"<xyzw> 1", "unknown directive <xyzw>"},
      {"stray", "expected a tag"},
  };
  for (const auto& [text, expected] : cases) {
    ExpectDefinitionFault(text, expected);
  }
}

}  // namespace
}  // namespace testing_support
