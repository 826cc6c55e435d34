// The stand-in host's own behaviour: streams, bus, memory, traps and the
// aircraft definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "definition/aircraft_run.h"
#include "standin/code_names.h"
#include "standin/data_bus.h"
#include "standin/host_memory.h"
#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "support/definition_faults.h"
#include "support/dynamic_library.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/scratch_folder.h"
#include "support/services.h"

namespace testing_support {
namespace {

using standin::Datum;
using standin::TextStream;

// The readers share one position in the stream, so each call takes the item right after the last
// one. Comments vanish before that: the text after // on the first line and after the count never
// reaches a reader.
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
  // Eight bytes hold seven characters and the terminator, so "KX9 Kestrel" becomes "KX9 Kes". The
  // item is consumed whole all the same: the next read gets 65, not the remaining "trel".
  char name[8];
  EXPECT_TRUE(stream.ReadString(name, sizeof name));
  EXPECT_STREQ(name, "KX9 Kes");  // cut to the limit with its terminator
  int key = 0;
  EXPECT_TRUE(stream.ReadInt(&key));
  EXPECT_EQ(key, 65);
  // ReadText takes a bare word and a quoted string alike. The quotes keep "0.05,1,2" one item,
  // commas included.
  std::string word, triple;
  EXPECT_TRUE(stream.ReadText(&word));
  EXPECT_TRUE(stream.ReadText(&triple));
  EXPECT_EQ(word, "canopy");
  EXPECT_EQ(triple, "0.05,1,2");
  float value = 0;
  EXPECT_TRUE(stream.ReadFloat(&value));
  // -1.5e1 is exactly -15, which a float holds without rounding, so an exact comparison is sound
  // here.
  EXPECT_EQ(value, -15.0f);
  EXPECT_TRUE(stream.AtEnd());
}

// A miss is treated differently by item. A word or number of the wrong kind is consumed, while a
// tag stays for NextTag, so a reader that runs out of arguments can't swallow the next directive.
TEST(TextStreamTest, ReadersNeverConsumeATagAndLeaveValuesOnAMiss) {
  std::vector<std::string> warnings;
  TextStream stream("t", "word 99999999999 <next>");
  stream.SetWarn(
      [&](const standin::SourcePlace& where, const std::string& text) {
        warnings.push_back(where.Text() + ": " + text);
      });
  // The 7 must survive both failed reads. The first uses up "word" and the second 99999999999,
  // which is beyond the 32-bit limit of 2147483647.
  int value = 7;
  EXPECT_FALSE(stream.ReadInt(&value));  // a word: consumed, value kept
  EXPECT_FALSE(stream.ReadInt(&value));  // out of 32-bit range
  EXPECT_EQ(value, 7);
  char text[4] = "abc";
  EXPECT_FALSE(stream.ReadString(text, sizeof text));  // at a tag
  // Unlike the number readers, which leave their target alone, a failed ReadString empties the
  // buffer: the "abc" put there is gone.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(stream.NextTag(), MakeTag("next"));
  float real = 2.5f;
  EXPECT_FALSE(stream.ReadFloat(&real));  // at the end
  EXPECT_EQ(real, 2.5f);
  // One warning for each failed read: the word, the number out of range, the tag and the end of
  // the text.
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
  // A bad tag is one fault; the items after it are still read, and so are
  // the faults further on.
  const TextStream several("t", "<ab> 1\n<cdefg> 2\n<ok__> \"open");
  ASSERT_EQ(several.Faults().size(), 3u);
  EXPECT_EQ(several.Faults()[1].line, 2);
  EXPECT_EQ(several.Faults()[2].text, "quoted string is not closed");
  EXPECT_EQ(several.Items().size(), 3u);  // 1, 2 and <ok__>
}

TEST(TextStreamTest, DataMessageIsFourTagTextsOverAZeroedRecord) {
  TextStream stream("t", "\"getd\" suct \"int\" \"\"");
  DataMessage message;
  // Filling the record with 0xCC first makes any byte that ReadDataMessage fails to clear show up
  // in the byte comparison at the end.
  std::memset(&message, 0xCC, sizeof message);
  EXPECT_TRUE(stream.ReadDataMessage(&message));
  DataMessage expected{};
  expected.id = tags::kGetData;
  expected.dataTag = MakeTag("suct");
  expected.dataType = tags::kInt;  // padded with a space
  // Comparing bytes rather than fields also covers the value area and any other part of the record
  // that the four texts don't set.
  EXPECT_EQ(Bytes(message), Bytes(expected));
}

// The return value of Deliver tells whether the message was taken: 1 when a holder answered and 0
// when none did. The same query record is reused, so each step changes just the fields it needs.
TEST(DataBusTest, GetWritesTheHeldFormAndLeavesUnheldAlone) {
  standin::DataBus bus;
  bus.Hold(MakeTag("indx"), MakeTag("supc"), Datum::Int(-3));
  bus.Hold(MakeTag("thro"), MakeTag("Thr1"), Datum::Real(0.5));

  DataMessage query{};
  query.id = tags::kGetData;
  query.dataTag = MakeTag("supc");
  query.receiver = MakeTag("indx");
  // The 0xEE pattern makes untouched bytes visible. An int answer covers bytes 0 to 3, so byte 4
  // must still read 0xEE afterwards.
  std::memset(query.value, 0xEE, sizeof query.value);
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadIntValue(query), -3);
  EXPECT_EQ(query.value[4], 0xEE);  // an int answer writes four bytes only

  query.dataTag = MakeTag("Thr1");
  query.receiver = MakeTag("thro");
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadRealValue(query), 0.5);

  query.dataTag = MakeTag("none");
  // The 9.0 stands in for a caller's default: a query that nobody answers must hand it back
  // unchanged.
  WriteRealValue(query, 9.0);
  EXPECT_EQ(bus.Deliver(query, "t"), 0);
  EXPECT_EQ(ReadRealValue(query), 9.0);

  // No receiver: any holder of the datum answers.
  query.dataTag = MakeTag("supc");
  query.receiver = 0;
  EXPECT_EQ(bus.Deliver(query, "t"), 1);
  EXPECT_EQ(ReadIntValue(query), -3);
  // Four deliveries give four records, so the query for "none" is recorded although nothing
  // answered it.
  EXPECT_EQ(bus.Messages().size(), 4u);
}

// With no receiver the holder whose receiver tag is lowest answers, also as
// holders come and go.
TEST(DataBusTest, AnyReceiverIsTheLowestHolder) {
  standin::DataBus bus;
  const Tag datum = MakeTag("supc");
  bus.Hold(MakeTag("thro"), datum, Datum::Int(1));
  // "indx" orders below "thro", but at this point it holds only "gear". Being the lowest receiver
  // isn't enough; it must hold the datum asked for, so the answer is still 1.
  bus.Hold(MakeTag("indx"), MakeTag("gear"), Datum::Int(9));
  EXPECT_EQ(bus.Find(0, datum)->intValue, 1);
  bus.Hold(MakeTag("indx"), datum, Datum::Int(2));
  EXPECT_EQ(bus.Find(0, datum)->intValue, 2);
  DataMessage set{};
  set.id = tags::kSetData;
  set.dataTag = datum;
  // "aaaa" orders below both other receivers and held nothing before. The "setd" creates the datum
  // there, and from then on its 3 is the answer to a query without a receiver.
  set.receiver = MakeTag("aaaa");
  set.dataType = tags::kInt;
  WriteIntValue(set, 3);
  bus.Deliver(set, "t");
  EXPECT_EQ(bus.Find(0, datum)->intValue, 3);
  bus.Drop(MakeTag("aaaa"), datum);
  // Dropping a datum from a receiver that doesn't hold it must change nothing: after both drops
  // the answer falls back to the 2 held by "indx".
  bus.Drop(MakeTag("none"), datum);
  EXPECT_EQ(bus.Find(0, datum)->intValue, 2);
  bus.Drop(MakeTag("indx"), datum);
  EXPECT_EQ(bus.Find(0, datum)->intValue, 1);
  bus.Drop(MakeTag("thro"), datum);
  // With the last holder gone Find comes back empty. The "gear" datum under "indx" is still there,
  // as a drop removes one datum and not its receiver.
  EXPECT_FALSE(bus.Find(0, datum));
  EXPECT_EQ(bus.Find(0, MakeTag("gear"))->intValue, 9);
}

// The record of messages keeps each sender's name, however the text it was
// given lived, and for a "setd" to a receiver the datum's place, which
// follows the datum as it is dropped and held again. Many datums, so that
// the places found last are found again among others.
TEST(DataBusTest, TheRecordKeepsSendersAndPlaces) {
  standin::DataBus bus;
  DataMessage set{};
  set.id = tags::kSetData;
  set.dataType = tags::kInt;
  set.receiver = tags::kIndicators;
  constexpr int kDatums = 300;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kDatums; ++i) {
      // Adding i to the tag's number gives 300 different tags, which need not be readable text.
      set.dataTag = static_cast<Tag>(MakeTag("d000") + i);
      // The round is part of the value: datum 5 gets 5 and then 1005. Finding 1000 + i below
      // therefore proves that the second round replaced the first.
      WriteIntValue(set, round * 1000 + i);
      bus.Deliver(
          set, "sender with a name too long to be short " + std::to_string(i));
    }
  }
  ASSERT_EQ(bus.Messages().size(), 2u * kDatums);
  for (int i = 0; i < kDatums; ++i) {
    const Tag tag = static_cast<Tag>(MakeTag("d000") + i);
    EXPECT_EQ(bus.Find(tags::kIndicators, tag)->intValue, 1000 + i);
    // Records stand in delivery order, so the second round's message for datum i is at 300 + i and
    // the first round's at i.
    const standin::RecordedMessage& record = bus.Messages()[kDatums + i];
    EXPECT_EQ(record.sender,
              "sender with a name too long to be short " + std::to_string(i));
    ASSERT_TRUE(record.stored);
    EXPECT_EQ(record.stored->dataTag, tag);
    // This compares addresses: both messages for a datum must point at the very same place, not at
    // two places with equal contents.
    EXPECT_EQ(record.stored, bus.Messages()[i].stored);
  }

  // The pointer is kept across Drop and Hold, so a place must neither move nor vanish when its
  // datum goes. Its held pointer turns null and is set again once the datum is back.
  const standin::DatumPlace* place = bus.Messages()[0].stored;
  bus.Drop(tags::kIndicators, place->dataTag);
  EXPECT_EQ(place->held, nullptr);
  bus.Hold(tags::kIndicators, place->dataTag, Datum::Int(7));
  ASSERT_NE(place->held, nullptr);
  EXPECT_EQ(place->held->intValue, 7);

  // Only a "setd" the store took for its own receiver has a place.
  DataMessage get = set;
  get.id = tags::kGetData;
  bus.Deliver(get, "t");
  set.receiver = 0;
  bus.Deliver(set, "t");
  // The two loops left 600 records, so the "getd" is number 600 and the "setd" with receiver 0 is
  // number 601.
  EXPECT_FALSE(bus.Messages()[2 * kDatums].stored);
  EXPECT_FALSE(bus.Messages()[2 * kDatums + 1].stored);
}

// A bus that records nothing delivers a datum it holds by a shorter way:
// the same messages leave both buses holding the same datums and answer
// every "getd" alike, over hundreds of datums (the table of places grows),
// both forms, a "setd" without a data type, and a receiver of 0.
TEST(DataBusTest, DeliversAlikeWhetherOrNotItRecords) {
  standin::DataBus recording;
  standin::DataBus quiet;
  quiet.SetRecordingMessages(false);
  constexpr int kDatums = 300;
  std::vector<std::string> answers[2];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kDatums; ++i) {
      DataMessage set{};
      set.id = tags::kSetData;
      // Each seventh "setd" goes out with receiver 0, while the "getd" built from it asks the
      // indicators. The test doesn't fix what such a query returns, only that both buses return
      // the same.
      set.receiver = i % 7 == 0 ? 0 : tags::kIndicators;
      // From the second round on the message no longer tells which form its value has, so both
      // buses must come to the same reading without that help.
      set.dataTag = static_cast<Tag>(MakeTag("d000") + i);
      // The form the first round names; none named after it.
      set.dataType = round > 0 ? 0 : i % 2 ? tags::kInt : tags::kReal;
      if (i % 2) {
        WriteIntValue(set, round * 1000 + i);
      } else {
        WriteRealValue(set, round * 0.5 + i);
      }
      DataMessage get = set;
      get.id = tags::kGetData;
      get.receiver = tags::kIndicators;
      standin::DataBus* buses[] = {&recording, &quiet};
      for (int b = 0; b < 2; ++b) {
        // Each bus gets copies of its own because an answer is written into the query. With a
        // shared record the second bus could seem right by returning the first one's answer.
        DataMessage sent = set;
        DataMessage asked = get;
        const int stored = buses[b]->Deliver(sent, "sender");
        const int answered = buses[b]->Deliver(asked, "sender");
        // Each entry joins both return codes with the value read as an int and as a double, so a
        // difference in either form breaks the comparison.
        answers[b].push_back(std::to_string(stored) + " " +
                             std::to_string(answered) + " " +
                             std::to_string(ReadIntValue(asked)) + " " +
                             std::to_string(ReadRealValue(asked)));
      }
    }
  }
  EXPECT_EQ(answers[0], answers[1]);
  // Equal sizes, together with each recorded datum being found in the quiet bus, mean that the two
  // hold exactly the same keys.
  EXPECT_EQ(recording.Datums().size(), quiet.Datums().size());
  for (const auto& [key, datum] : recording.Datums()) {
    const auto other = quiet.Find(key.first, key.second);
    ASSERT_TRUE(other) << standin::TagText(key.second);
    EXPECT_TRUE(datum.SameBits(*other)) << standin::TagText(key.second);
  }
  EXPECT_TRUE(quiet.Messages().empty());
}

// A time slice that loops sending messages fills the frame's record only to
// its bound: past it, every message is still delivered, and each datum set
// is recorded once more (the run's log of published values shows a datum's
// value at the frame's end, so it reads the same).
TEST(DataBusTest, TheRecordOfAFrameIsBounded) {
  standin::DataBus bus;
  constexpr size_t kBound = standin::DataBus::kMostRecordedMessages;
  DataMessage get{};
  get.id = tags::kGetData;
  get.receiver = tags::kIndicators;
  get.dataTag = MakeTag("none");
  // These queries find no holder and serve only to fill the record. The last 1000 go past the
  // bound and must not make it any longer.
  for (size_t i = 0; i < kBound + 1000; ++i) bus.Deliver(get, "looper");
  ASSERT_EQ(bus.Messages().size(), kBound);
  DataMessage set{};
  set.id = tags::kSetData;
  set.dataType = tags::kInt;
  set.receiver = tags::kIndicators;
  // Six messages are sent past the bound, three values for each of two datums. All six are
  // delivered, but the record grows by two, one entry for each datum, in the order they were first
  // set.
  for (int value = 1; value <= 3; ++value) {
    for (const char* datum : {"tstc", "tstd"}) {
      set.dataTag = standin::TagFromText(datum).value();
      WriteIntValue(set, value);
      EXPECT_EQ(bus.Deliver(set, "looper"), 1);
    }
  }
  ASSERT_EQ(bus.Messages().size(), kBound + 2);
  EXPECT_EQ(bus.Messages()[kBound].stored->dataTag, MakeTag("tstc"));
  EXPECT_EQ(bus.Messages()[kBound + 1].stored->dataTag, MakeTag("tstd"));
  EXPECT_EQ(bus.Find(tags::kIndicators, MakeTag("tstd"))->intValue, 3);
  // The extra entries are for datums being set; a further "getd" past the bound leaves the size
  // alone.
  bus.Deliver(get, "looper");
  EXPECT_EQ(bus.Messages().size(), kBound + 2);
  // The next frame's record starts again from nothing.
  bus.ClearMessages();
  // The message still sets "tstd", which already had its one extra entry in the last frame.
  // Clearing forgets that too, so it is recorded afresh.
  bus.Deliver(set, "looper");
  EXPECT_EQ(bus.Messages().size(), 1u);
}

TEST(DataBusTest, SetStoresInTheFormItsTypeNames) {
  standin::DataBus bus;
  DataMessage set{};
  set.id = tags::kSetData;
  set.dataTag = MakeTag("hyso");
  set.receiver = tags::kIndicators;
  // The message's data type decides the form of the stored datum, and isReal tells which of
  // intValue and realValue counts.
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
  // An exact comparison holds because the double goes in and comes out without any conversion.
  EXPECT_EQ(held->realValue, 0.9);
}

TEST(HostMemoryTest, AccountsFillsFailsAndReportsBadFrees) {
  std::vector<std::string> errors;
  standin::HostMemory memory(
      [&](const std::string& text) { errors.push_back(text); });
  auto* block = static_cast<uint8_t*>(memory.Allocate(16));
  ASSERT_NE(block, nullptr);
  // The first and the last byte are checked, so the fill has to span the whole block and not just
  // its start.
  EXPECT_EQ(block[0], standin::HostMemory::kFreshFill);
  EXPECT_EQ(block[15], standin::HostMemory::kFreshFill);
  // The count starts at this call: the next request for 8 bytes succeeds and the one after it
  // returns null. The failure is used up by then, and the request after that is refused for its
  // size.
  memory.FailAllocation(2);
  void* second = memory.Allocate(8);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(memory.Allocate(8), nullptr);  // the second from then
  EXPECT_EQ(memory.Allocate(standin::HostMemory::kMostHeld + 1), nullptr);
  // The two refused requests leave no block behind; just the 16-byte block and the second one are
  // live.
  EXPECT_EQ(memory.LiveBlocks(), 2u);
  memory.Free(block);
  memory.Free(block);
  int local = 0;
  memory.Free(&local);
  // The first Free of the block is correct. The errors come from its second Free and from the
  // address of a local variable.
  EXPECT_EQ(errors.size(), 2u);
  memory.Free(second);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  // Requests lists the size of each request in order, including the two that got null.
  EXPECT_EQ(
      memory.Requests(),
      (std::vector<size_t>{16, 8, 8, standin::HostMemory::kMostHeld + 1}));
}

// A second free of a block says where the block was allocated and first
// freed; a free of an address never handed out says only that; an address
// handed out again frees its new block.
TEST(HostMemoryTest, DoubleFreeNamesWhereTheBlockWasAllocated) {
  std::vector<std::string> errors;
  standin::HostMemory memory(
      [&](const std::string& text) { errors.push_back(text); });
  void* block = memory.Allocate(24, {"dial", "ObjectCreate"});
  memory.Free(block, {"dial", "ObjectDestroy"});
  memory.Free(block, {"dial", "DLLKill"});
  int local = 0;
  memory.Free(&local, {"dial", "DLLKill"});
  void* other = memory.Allocate(8, {"keys", "DLLInit"});
  // A plug-in may free a block that another one allocated: "dial" frees the block of "keys" here
  // and no error follows. Only the next line, a second free, is reported.
  memory.Free(other, {"dial", "DLLKill"});
  memory.Free(other);
  // The messages contain addresses, which differ from run to run, so the expected texts are built
  // from the pointers as a stream prints them.
  std::ostringstream at, localAt, otherAt;
  at << block;
  localAt << static_cast<void*>(&local);
  otherAt << other;
  // The allocating plug-in is named only where it isn't the one freeing: "by keys" appears in the
  // third text but not in the first. A free made without a caller has no plug-in in front and
  // reads "outside any call".
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "dial: HostFree of a block already freed (a double free): " +
                    at.str() +
                    ", during DLLKill; its 24 byte(s) were allocated during "
                    "ObjectCreate and freed during ObjectDestroy",
                "dial: HostFree of a block that is not live (double or "
                "unknown free): " +
                    localAt.str() + ", during DLLKill",
                "HostFree of a block already freed (a double free): " +
                    otherAt.str() +
                    ", outside any call; its 8 byte(s) were allocated by keys "
                    "during DLLInit and freed during DLLKill"}));
  void* again = nullptr;
  // The system allocator need not hand out the old address again, so the loop asks at most 64
  // times. It frees each other block properly, and the check below runs only if the address came
  // back.
  for (int i = 0; i < 64 && again != block; ++i) {
    again = memory.Allocate(24, {"dial", "ObjectCreate"});
    if (again != block) memory.Free(again);
  }
  if (again == block) {
    errors.clear();
    memory.Free(block, {"dial", "ObjectDestroy"});
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  // The count covers the whole test. It stays at three, since neither the loop nor the free of the
  // reused address was a fault.
  EXPECT_EQ(memory.BadFreeCount(), 3u);
}

// A write past a block's end is found while the block lives and when it is
// freed; writing up to the last byte is no fault.
TEST(HostMemoryTest, FindsWritesPastABlocksEnd) {
  std::vector<std::string> errors;
  standin::HostMemory memory(
      [&](const std::string& text) { errors.push_back(text); });
  auto* full = static_cast<uint8_t*>(memory.Allocate(8, {"dial", "ReadTag"}));
  auto* past = static_cast<uint8_t*>(memory.Allocate(8, {"dial", "ReadTag"}));
  std::memset(full, 0x11, 8);
  // Nine bytes go into a block of eight, so exactly one byte lies past its end. The smallest
  // possible overrun must be found.
  std::memset(past, 0x11, 9);
  const auto overrun = memory.OverrunBlocks();
  ASSERT_EQ(overrun.size(), 1u);
  EXPECT_EQ(overrun[0].address, past);
  memory.Free(full, {"dial", "ObjectDestroy"});
  EXPECT_TRUE(errors.empty());
  // The overrun is reported, but the block is still released, which is why no live block remains
  // at the end.
  memory.Free(past, {"dial", "ObjectDestroy"});
  std::ostringstream at;
  at << static_cast<void*>(past);
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "dial: HostFree of a block written past its end: " + at.str() +
                ", during ObjectDestroy; its 8 byte(s) were "
                "allocated during ReadTag"}));
  EXPECT_EQ(memory.LiveBlocks(), 0u);
}

// What the plug-ins hold together never passes the bound: the request that
// would is refused, said with its plug-in, call and size, and costs nothing.
TEST(HostMemoryTest, HoldsNoMoreThanTheBoundInAll) {
  using standin::HostMemory;
  std::vector<std::string> refusals;
  // The first callback, for bad frees, is left null; refusals arrive through the second one.
  HostMemory memory(nullptr,
                    [&](const std::string& text) { refusals.push_back(text); });
  void* most =
      memory.Allocate(HostMemory::kMostHeld - 16, {"keyanim", "DLLInit"});
  ASSERT_NE(most, nullptr);
  // The bound is 64 MiB, or 67108864 bytes, of which all but 16 are held. A request for 17 would
  // make 67108865, one byte too many.
  EXPECT_EQ(memory.Allocate(17, {"keyanim", "DLLInit"}), nullptr);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0],
            "keyanim: HostAlloc of 17 byte(s) during DLLInit refused (null): "
            "the plug-ins may hold 64 MiB of host memory together and hold " +
                std::to_string(HostMemory::kMostHeld - 16) + " byte(s) now");
  // Exactly 16 bytes still fit, so the bound itself may be reached. It also shows that the refused
  // request wasn't counted.
  void* last = memory.Allocate(16);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(memory.LiveBytes(), HostMemory::kMostHeld);
  memory.Free(most);
  memory.Free(last);
  EXPECT_EQ(memory.LiveBytes(), 0u);
  EXPECT_NE(memory.Allocate(HostMemory::kMostHeld), nullptr);
  EXPECT_EQ(refusals.size(), 1u);
  // A bound lowered below what is held refuses every request.
  memory.SetMostHeld(size_t{4} << 20);
  // The 64 MiB block allocated above is still held, far more than the new 4 MiB. Lowering the
  // bound takes nothing back, but even one byte is now refused.
  EXPECT_EQ(memory.Allocate(1), nullptr);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_NE(refusals[1].find("may hold 4 MiB"), std::string::npos);
}

class StandInHostTest : public HostTest {};

TEST_F(StandInHostTest, UnprovidedSlotsAreTrapsThatReportTheirNumber) {
  using Call = void (*)(void);
  reinterpret_cast<Call>(host.Services()[3])();
  reinterpret_cast<Call>(host.Services()[546])();
  ASSERT_EQ(host.Errors().size(), 2u);
  // The space after the number is part of the search, so that "slot 3 " can't be satisfied by slot
  // 30 or 365.
  EXPECT_NE(host.Errors()[0].find("slot 3 "), std::string::npos);
  EXPECT_NE(host.Errors()[1].find("slot 546 "), std::string::npos);
  host.ClearErrors();
}

// A slot is named from the service table's own list wherever its number is
// shown.
TEST(SlotTextTest, NamesTheServicesOfTheTable) {
  // Rows with a name stand beside slots without one, where only the number is shown. The last two
  // are the table's end and a number outside it, which must also give a text.
  const struct {
    int slot;
    const char* text;
  } rows[] = {
      {slots::kCreatePluginObject, "slot 0, CreatePluginObject"},
      {slots::kSendDataMessage, "slot 6, SendDataMessage"},
      {slots::kSetPartKeyframe, "slot 526, SetPartKeyframe"},
      {3, "slot 3"},
      {kHostServiceWords - 1, "slot 546"},
      {-1, "slot -1"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(standin::SlotText(row.slot), row.text);
  }
}

// A "getd" nobody answers is kept, once per asker and datum, however often
// it is sent and however the record of messages is cleared.
TEST(DataBusTest, KeepsEachUnansweredQueryOnce) {
  standin::DataBus bus;
  bus.Hold(tags::kIndicators, MakeTag("gear"), standin::Datum::Int(1));
  for (int frame = 0; frame < 3; ++frame) {
    // Two of the three queries have no holder; "gear" is held, so it must not be kept. Over three
    // frames the two are sent six times and still give two entries.
    for (const auto& [receiver, datum] :
         {std::pair{tags::kIndicators, MakeTag("suct")},
          std::pair{Tag{0}, MakeTag("prim")},
          std::pair{tags::kIndicators, MakeTag("gear")}}) {
      DataMessage get{};
      get.id = tags::kGetData;
      get.receiver = receiver;
      get.dataTag = datum;
      bus.Deliver(get, "fluidpower");
    }
    bus.ClearMessages();
  }
  using Unanswered = standin::DataBus::Unanswered;
  EXPECT_EQ(
      bus.UnansweredQueries(),
      (std::set<Unanswered>{{"fluidpower", tags::kIndicators, MakeTag("suct")},
                            {"fluidpower", 0, MakeTag("prim")}}));
}

TEST_F(StandInHostTest, CallRecordsKeepTypedArgumentsAndReadableText) {
  standin::LoadedPlugin& plugin = Load("fluidpower");
  ObjectRef user = host.UserVehicle();
  DataMessage message{};
  message.id = tags::kGetData;
  message.dataTag = MakeTag("gear");
  message.dataType = tags::kInt;
  message.receiver = tags::kIndicators;
  SurfaceRecord surface{};
  // This drops the calls recorded while the plug-in was loaded, so that the indexes below start at
  // the first call made here.
  host.ClearCalls();
  Service<slots::kSendDataMessage>(host)(&message);
  // CallAs charges the call to the given plug-in. The other calls are made directly and so have an
  // empty plug-in name, which the loop checks.
  host.CallAs(plugin, "ObjectTimeSlice", Service<slots::kGetEngineState>(host),
              &user, 2);
  Service<slots::kSetRadioValue>(host)(&user, 1, 1, 118.05f);
  Service<slots::kPlaySound>(host)(7, 0.8f);
  Service<slots::kLoadSound>(host)(nullptr);
  Service<slots::kFinishSurface>(host)(&surface, 0xFF00u);
  reinterpret_cast<void (*)()>(host.Services()[3])();

  const auto& calls = host.Calls();
  ASSERT_EQ(calls.size(), 7u);
  // Tags keep their padding, so "int " followed by the separator gives two spaces. Floats are
  // widened to double first: 118.05f is really about 118.0500031 and shows its error at six
  // decimals, while 0.8f is about 0.80000001 and doesn't.
  const std::string texts[] = {
      "SendDataMessage(getd gear int  indn)",
      "GetEngineState(ref(2,1,0), 2)",
      "SetRadioValue(ref(2,1,0), 1, 1, 118.050003)",
      "PlaySound(7, 0.8)",
      "LoadSound(null)",
      "FinishSurface(0x00ff00)",
      "trap",
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Text(), texts[i]);
    EXPECT_EQ(calls[i].plugin, i == 1 ? "fluidpower" : "") << texts[i];
  }
  EXPECT_EQ(calls[0].slot, slots::kSendDataMessage);
  // Arg gives a null pointer when the index is past the last argument or the type isn't the
  // recorded one. Integers are kept as int64_t, floats as double, and a null pointer has a type of
  // its own.
  const auto* tags = calls[0].Arg<standin::MessageTags>(0);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->receiver, tags::kIndicators);
  const auto* ref = calls[1].Arg<ObjectRef>(0);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(std::memcmp(ref, &user, sizeof user), 0);
  EXPECT_EQ(*calls[1].Arg<int64_t>(1), 2);
  EXPECT_EQ(calls[1].Arg<double>(1), nullptr) << "an integer is no double";
  EXPECT_EQ(calls[1].Arg<int64_t>(2), nullptr) << "past the last argument";
  // The float is widened in the expected value as well; the double 118.05 is a different number
  // and wouldn't match.
  EXPECT_EQ(*calls[2].Arg<double>(3), static_cast<double>(118.05f));
  EXPECT_EQ(*calls[3].Arg<double>(1), static_cast<double>(0.8f));
  EXPECT_NE(calls[4].Arg<standin::NullValue>(0), nullptr);
  EXPECT_EQ(*calls[5].Arg<int64_t>(0), 0xFF00);
  EXPECT_EQ(calls[6].slot, 3);
  EXPECT_TRUE(calls[6].args.empty());
  host.ClearErrors();  // LoadSound without a name, the trap

  host.ClearCalls();
  host.SetRecordingCalls(false);
  Service<slots::kGetEngineState>(host)(&user, 2);
  EXPECT_TRUE(host.Calls().empty());
}

// The host's text of each call the plug-ins make, as the log shows it: one
// service a row, called as a plug-in would.
struct CallTextCase {
  const char* name;
  // Only calls of this slot are compared, so set-up and clean-up through other services don't
  // disturb a row.
  int slot;
  // Calls the service once, with any set-up and clean-up through others.
  void (*call)(standin::StandInHost& host);
  const char* text;
};

// GoogleTest finds this function by its name and argument type. Without it a failing row would be
// printed as raw bytes.
void PrintTo(const CallTextCase& row, std::ostream* out) { *out << row.name; }

void Send(standin::StandInHost& host, Tag id, Tag dataTag, Tag dataType,
          Tag receiver) {
  DataMessage message{};
  message.id = id;
  message.dataTag = dataTag;
  message.dataType = dataType;
  message.receiver = receiver;
  Service<slots::kSendDataMessage>(host)(&message);
}

const CallTextCase kCallTexts[] = {
    {"GetUserVehicle", slots::kGetUserVehicle,
     [](standin::StandInHost& host) {
       ObjectRef user{};
       Service<slots::kGetUserVehicle>(host)(&user);
     },
     "GetUserVehicle"},
    {"GetRadioValue", slots::kGetRadioValue,
     [](standin::StandInHost& host) {
       ObjectRef user = host.UserVehicle();
       Service<slots::kGetRadioValue>(host)(&user, 64, 1, 0);
     },
     "GetRadioValue(ref(2,1,0), 64, 1, 0)"},
    {"GetObjectAcceleration", slots::kGetObjectAcceleration,
     [](standin::StandInHost& host) {
       ObjectRef user = host.UserVehicle();
       Vector3 acceleration{};
       Service<slots::kGetObjectAcceleration>(host)(&user, &acceleration);
     },
     "GetObjectAcceleration(ref(2,1,0))"},
    {"GetEngineState", slots::kGetEngineState,
     [](standin::StandInHost& host) {
       ObjectRef user = host.UserVehicle();
       Service<slots::kGetEngineState>(host)(&user, 1);
     },
     "GetEngineState(ref(2,1,0), 1)"},
    {"SendDataMessageQuery", slots::kSendDataMessage,
     [](standin::StandInHost& host) {
       // A data type of 0 has no tag text and is shown as the digit 0.
       Send(host, tags::kGetData, MakeTag("supc"), 0, MakeTag("indx"));
     },
     "SendDataMessage(getd supc 0 indx)"},
    {"SendDataMessageReport", slots::kSendDataMessage,
     [](standin::StandInHost& host) {
       Send(host, tags::kSetData, MakeTag("kx9r"), tags::kInt,
            tags::kIndicators);
     },
     "SendDataMessage(setd kx9r int  indn)"},
    {"OpenStream", slots::kOpenStream,
     [](standin::StandInHost& host) {
       StreamFile file{};
       std::snprintf(file.fileName, sizeof file.fileName, "%s",
                     "modules\\pc\\KeyMoves.txt");
       Service<slots::kOpenStream>(host)(&file);  // no such file: a warning
     },
     "OpenStream(modules\\pc\\KeyMoves.txt)"},
    {"ReadString", slots::kReadString,
     [](standin::StandInHost& host) {
       standin::TextStream stream("t", "word");
       char text[64];
       Service<slots::kReadString>(host)(text, sizeof text, &stream);
     },
     "ReadString(limit 64)"},
    {"LoadSound", slots::kLoadSound,
     [](standin::StandInHost& host) {
       Service<slots::kLoadSound>(host)("long.wav");  // no file: a warning
     },
     "LoadSound(\"long.wav\")"},
    {"PlaySound", slots::kPlaySound,
     [](standin::StandInHost& host) {
       // The inner LoadSound runs first, and its handle, 1, becomes the first argument shown. Its
       // own record belongs to another slot and is filtered out.
       Service<slots::kPlaySound>(host)(
           Service<slots::kLoadSound>(host)("long.wav"), 0.75f);
     },
     "PlaySound(1, 0.75)"},
    {"IsSoundPlaying", slots::kIsSoundPlaying,
     [](standin::StandInHost& host) {
       Service<slots::kIsSoundPlaying>(host)(0);
     },
     "IsSoundPlaying(0)"},
    {"StopSound", slots::kStopSound,
     [](standin::StandInHost& host) { Service<slots::kStopSound>(host)(0); },
     "StopSound(0)"},
    {"DrawBitmap", slots::kDrawBitmap,
     [](standin::StandInHost& host) {
       BitmapRecord bitmap{};
       std::snprintf(bitmap.fileName, sizeof bitmap.fileName, "KX9COM.pbm");
       Service<slots::kLoadBitmap>(host)(&bitmap);
       // Two by two pixels need four elements. The surface only points at them, so the vector has
       // to live until the drawing is done.
       std::vector<uint32_t> pixels(4);
       SurfaceRecord surface{};
       surface.pixels = pixels.data();
       surface.firstExtent = 2;
       surface.secondExtent = 2;
       // The log names the bitmap by its file and leaves the surface out. The draw comes between
       // loading and freeing, while the record is in use.
       Service<slots::kDrawBitmap>(host)(&surface, &bitmap, 0, 0, 0);
       Service<slots::kFreeBitmap>(host)(&bitmap);
     },
     "DrawBitmap(KX9COM.pbm, 0, 0, 0)"},
    {"FinishSurface", slots::kFinishSurface,
     [](standin::StandInHost& host) {
       std::vector<uint32_t> pixels(4);
       SurfaceRecord surface{};
       surface.pixels = pixels.data();
       surface.firstExtent = 2;
       surface.secondExtent = 2;
       Service<slots::kFinishSurface>(host)(&surface, 0);
     },
     "FinishSurface(0x000000)"},
};

class CallTextTest : public HostTest,
                     public ::testing::WithParamInterface<CallTextCase> {};

TEST_P(CallTextTest, ReadsAsTheLogShowsIt) {
  host.ClearCalls();
  GetParam().call(host);
  // The expected list has one element, so a second record for the slot would fail the row as
  // surely as a wrong text.
  EXPECT_EQ(CallTexts({GetParam().slot}),
            std::vector<std::string>{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(Services, CallTextTest,
                         ::testing::ValuesIn(kCallTexts), ByName());

TEST_F(StandInHostTest, MissingPluginIsAClearError) {
  // A failed load returns null and leaves exactly one error, which names the plug-in that was
  // asked for.
  EXPECT_EQ(host.Load("nosuchplugin"), nullptr);
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("nosuchplugin"), std::string::npos);
  host.ClearErrors();
}

TEST_F(StandInHostTest, AircraftCreatesReadsResetsAndRuns) {
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  // The values before <when> apply from the start and those after it from 0.5, halfway through the
  // run, so the object sees both states.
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
  // A step of 0.1 over a length of 1.0 makes ten frames, and Run returns that number.
  EXPECT_EQ(run.Run({0.1, 1.0, false}), 10);
  run.Shutdown();
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  const std::string text = log.str();
  // Both values must turn up somewhere in the log; the two searches don't check which came first.
  EXPECT_NE(text.find("fluidpower     setd indn/hyso = 1050"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("fluidpower     setd indn/hyso = 0"), std::string::npos)
      << text;
}

// A plug-in rebuilt while the aircraft runs takes the running build's place
// between frames, its objects made again from the definition; a file that
// does not load as a plug-in leaves the running build going.
TEST(PluginReloadTest, ANewBuildTakesThePlaceOfTheRunningOne) {
  const std::string suffix = standin::PluginSuffix();
  const auto build = [&](const std::string& name) {
    return std::string(KX9_BROKEN_PLUGIN_DIR) + "/" + name + suffix;
  };
  ScratchFolder modules;
  // The build is copied under the name "counter", which is the name the definition loads and
  // ReloadPlugin later asks for.
  std::filesystem::copy_file(build("broken_sound"),
                             modules.PathTo("counter" + suffix));
  standin::StandInHost host(modules.Path().string());
  std::ostringstream log;
  standin::AircraftRun run(host, log);
  std::string error;
  ASSERT_TRUE(run.LoadText("counter.txt", R"(
    <plug> counter
    <datm> "indn" "tick" int 1
    <bgno> <objt> subs tstc <endo>
  )",
                           ".", &error))
      << error;
  // The -1 stands for a datum that isn't held, so a plug-in that published nothing can't be
  // mistaken for a count of 0.
  const auto count = [&host] {
    const auto datum = host.Bus().Find(tags::kIndicators, MakeTag("tstc"));
    return datum ? datum->intValue : -1;
  };
  run.BeginRun({0.1, 10.0, false});
  for (int frame = 0; frame < 3; ++frame) run.RunFrame();
  EXPECT_EQ(count(), 3);

  modules.Write("notes.txt", "not a library");
  // Three ways to fail: a file that is no library, a library without a needed export, and a file
  // that doesn't exist. Each must return false with its own reason.
  const struct {
    std::string file;
    std::string why;
  } refused[] = {
      {modules.PathTo("notes.txt"), "cannot load plug-in \"counter\""},
      {build("broken_missing_export"), "does not export DLLKill"},
      {modules.PathTo("missing" + suffix), "cannot load plug-in"},
  };
  for (const auto& file : refused) {
    std::string why;
    EXPECT_FALSE(run.ReloadPlugin("counter", file.file, &why)) << file.file;
    EXPECT_NE(why.find(file.why), std::string::npos) << why;
  }
  run.RunFrame();
  // The count goes from 3 to 4, so the object kept its state through all three refused reloads.
  EXPECT_EQ(count(), 4) << "the running build goes on";

  std::string why;
  ASSERT_TRUE(run.ReloadPlugin("counter", build("rebuilt_counts_by_two"), &why))
      << why;
  // The new build replaces the old one in the list rather than joining it.
  ASSERT_EQ(host.Plugins().size(), 1u);
  run.RunFrame();
  // The new build adds two a frame. A result of 2 means its object started from zero; had the old
  // count of 4 been carried over, it would be 6.
  EXPECT_EQ(count(), 2) << "a new object of the new build";
  run.RunFrame();
  EXPECT_EQ(count(), 4);
  run.EndRun();
  run.Shutdown();
  // This is checked after Shutdown, when the blocks of both the replaced build and the new one
  // must have been given back.
  EXPECT_EQ(host.Memory().LiveBlocks(), 0u);
  EXPECT_TRUE(host.Errors().empty()) << host.Errors().front();
}

TEST_F(StandInHostTest, AircraftDefinitionFaultsAreClear) {
  // Each text is a complete definition with one mistake: a directive on the wrong side of the
  // first <when>, an item missing or too many, or a value that isn't accepted, such as the
  // tolerance of -1.
  const std::pair<const char*, const char*> cases[] = {
      {"<plug> nosuch", "plug-in \"nosuch\" is not in the modules folder"},
      {"<bgno> <objt> subs hyso <endo>",
       "no loaded plug-in registered subs/hyso"},
      {"<when> 1 <plug> fluidpower", "<plug> belongs before the first <when>"},
      {"<datm> indn suct real", "<datm> takes a receiver"},
      {"<datm> indn suct text 1", "form is int or real"},
      {"<xyzw> 1", "unknown directive <xyzw>"},
      {"stray", "expected a tag"},
      {"<when> 1 <expt> indn hyso", "<expt> takes a receiver"},
      {"<when> 1 <expt> indn hyso 850 -1", "tolerance is a finite number"},
      {"<when> 1 <expt> indn hyso 850 1 2", "too many items for <expt>"},
      {"<expt> indn hyso 850", "<expt> belongs under a <when>"},
  };
  for (const auto& [text, expected] : cases) {
    ExpectDefinitionFault(text, expected);
  }
}

}  // namespace
}  // namespace testing_support
