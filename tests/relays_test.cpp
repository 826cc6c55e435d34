// The instrument relays: four radio relays and the load factor, driven
// through the host as the simulator would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/radio.h"
#include "abi/service_table.h"
#include "support/harness.h"
#include "support/marks.h"
#include "support/param_names.h"
#include "support/services.h"

namespace testing_support {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Goes through memcpy because reading a uint64_t through a double pointer would be undefined
// behaviour.
double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Lets results be compared bit for bit, which is stricter than == on doubles: 0.0 and -0.0 differ
// here.
uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The load factor's divisor as the relay must hold it.
const double kAccelerationPerG = FromBits(0x403E471BEF49CF57);

class RelayTest : public HostTest {
 protected:
  // Loads the plug-in on each call, so a second object of a type already loaded is made with
  // CreateObject directly.
  HostObject* AddObject(const char* plugin, Tag type) {
    Load(plugin);
    HostObject* object = host.CreateObject(tags::kSubsystem, type);
    host.ResetObject(object);
    return object;
  }

  // One frame of the given objects; returns what they sent.
  std::vector<DataMessage> Frame(std::vector<HostObject*> objects) {
    // Both logs are emptied first, so what they hold afterwards belongs to this frame and not to
    // loading, a reset or an earlier frame.
    host.Bus().ClearMessages();
    host.ClearCalls();
    for (HostObject* object : objects) host.TimeSlice(object, 0.05f);
    return SentMessages();
  }

  void SetRadio(int kind, double active, double standby) {
    host.Aircraft().radios[{kind, radio::kUnit}] = {active, standby};
  }
};

// Every relay of the family, with the radio state of SetUpAircraft.
struct RelayCase {
  const char* name;  // the plug-in
  Tag type;
  int readSlot;  // the service of the read step
  // Its arguments after the user's aircraft.
  std::vector<standin::CallValue> readArgs;
  bool isInt;
  double sent;  // the value of the message
};

// Distinct values expose a wrong read: an ADF relay that took the standby entry would send 999
// instead of 350, and a load factor from the first or third component would not be 60.55554 /
// 30.27777 = 2.
void SetUpAircraft(standin::StandInHost& host) {
  host.Aircraft().radios[{radio::kCom, 1}] = {118.5, 121.25};
  host.Aircraft().radios[{radio::kAdf, 1}] = {350.0, 999.0};
  host.Aircraft().radios[{radio::kTransponder, 1}] = {7000.0, 1234.0};
  host.Aircraft().acceleration = {{5.0, 60.55554, -7.0}};
}

const RelayCase kRelays[] = {
    // Radio kind, unit, active (0) or standby (1).
    {"voicerelay",
     MakeTag("pcom"),
     slots::kGetRadioValue,
     {arg::Int(1), arg::Int(1), arg::Int(0)},
     true,
     11850},
    {"standbyrelay",
     MakeTag("pcsb"),
     slots::kGetRadioValue,
     {arg::Int(1), arg::Int(1), arg::Int(1)},
     true,
     12125},
    {"ndbrelay",
     MakeTag("padf"),
     slots::kGetRadioValue,
     {arg::Int(64), arg::Int(1), arg::Int(0)},
     false,
     350.0},
    {"squawkrelay",
     MakeTag("ptdr"),
     slots::kGetRadioValue,
     {arg::Int(8), arg::Int(1), arg::Int(0)},
     false,
     7000.0},
    {"loadfactor",
     MakeTag("p_gm"),
     slots::kGetObjectAcceleration,
     {},
     false,
     2.0},
};

class RelayFamily : public RelayTest,
                    public ::testing::WithParamInterface<RelayCase> {
 protected:
  DataMessage Expected() const {
    const RelayCase& relay = GetParam();
    DataMessage message =
        Message(tags::kSetData, relay.type,
                relay.isInt ? tags::kInt : tags::kReal, tags::kIndicators);
    // An integer fills only part of the value field, so comparing whole messages also catches a
    // relay that writes more than the integer.
    if (relay.isInt) {
      WriteIntValue(message, static_cast<int32_t>(relay.sent));
    } else {
      WriteRealValue(message, relay.sent);
    }
    return message;
  }

  // One object's frame: the user's aircraft, the reading of it, the report.
  std::vector<Call> FrameCalls() const {
    const RelayCase& relay = GetParam();
    Call read{relay.readSlot, {UserRef()}};
    read.args.insert(read.args.end(), relay.readArgs.begin(),
                     relay.readArgs.end());
    return {{slots::kGetUserVehicle, {}},
            read,
            {slots::kSendDataMessage,
             {arg::Message(tags::kSetData, relay.type,
                           relay.isInt ? tags::kInt : tags::kReal,
                           tags::kIndicators)}}};
  }
};

TEST_P(RelayFamily, EachFrameReadsThenSendsExactlyItsFields) {
  const RelayCase& relay = GetParam();
  SetUpAircraft(host);
  HostObject* object = AddObject(relay.name, relay.type);
  EXPECT_TRUE(host.Bus().Messages().empty()) << "nothing before a frame";

  const size_t allocations = host.Memory().AllocationCount();
  auto sent = Frame({object});
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
  EXPECT_EQ(RecordedCalls(), FrameCalls());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0]), Bytes(Expected()));
}

TEST_P(RelayFamily, TwoObjectsSendTwoIdenticalMessagesPerFrame) {
  const RelayCase& relay = GetParam();
  SetUpAircraft(host);
  HostObject* first = AddObject(relay.name, relay.type);
  HostObject* second = host.CreateObject(tags::kSubsystem, relay.type);
  host.ResetObject(second);

  const auto sent = Frame({first, second});
  std::vector<Call> twice = FrameCalls();
  for (const Call& call : FrameCalls()) twice.push_back(call);
  EXPECT_EQ(RecordedCalls(), twice);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Bytes(sent[0]), Bytes(Expected()));
  EXPECT_EQ(Bytes(sent[1]), Bytes(Expected()));
}

TEST_P(RelayFamily, AnObjectWithoutInstanceRecordPublishesAllTheSame) {
  const RelayCase& relay = GetParam();
  SetUpAircraft(host);
  Load(relay.name);
  // Armed after Load so that the allocation that fails is the object's own record, as the
  // assertion below confirms. Reset, frame and destruction then all have to cope with a null
  // instance pointer.
  host.Memory().FailAllocation(1);
  HostObject* object = host.CreateObject(tags::kSubsystem, relay.type);
  ASSERT_EQ(object->instance, nullptr);
  host.ResetObject(object);
  const auto sent = Frame({object});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0]), Bytes(Expected()));
  host.DestroyObject(object);
}

INSTANTIATE_TEST_SUITE_P(Relays, RelayFamily, ::testing::ValuesIn(kRelays),
                         ByName());

TEST_F(RelayTest, ActiveAndStandbyDifferOnlyBySelectorAndTag) {
  SetRadio(radio::kCom, 118.5, 121.25);
  HostObject* active = AddObject("voicerelay", MakeTag("pcom"));
  HostObject* standby = AddObject("standbyrelay", MakeTag("pcsb"));
  const auto sent = Frame({active, standby});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dataTag, MakeTag("pcom"));
  EXPECT_EQ(ReadIntValue(sent[0]), 11850);
  EXPECT_EQ(sent[1].dataTag, MakeTag("pcsb"));
  EXPECT_EQ(ReadIntValue(sent[1]), 12125);
}

// What the COM relays send for a reading: the product with 100 is rounded to
// single precision, then truncated toward zero; outside the 32-bit range it
// stops at the limit, and not a number is sent as 0.
struct ComCase {
  double frequency;
  int32_t sent;
};

// Two rows worked through: 21474835.0 gives 2147483500, but floats just below 2^31 lie 128 apart,
// so it rounds to 2147483520 before the conversion. -1.234 gives -123.4 and is cut to -123, where
// rounding down would give -124.
const ComCase kComCases[] = {
    {118.0, 11800},
    {118.025, 11802},  // the half is dropped
    {118.075, 11807},
    {136.975, 13697},
    {static_cast<float>(118.1), 11810},  // 11809.9998... rounds to 11810.0
    {-1.234, -123},
    {21474835.0, 2147483520},  // the largest float below 2^31
    {-21474836.48, kIntMin},   // exactly -2^31, inside the range
    {21474836.47, kIntMax},    // rounds to 2^31, just outside
    {3.0e7, kIntMax},
    {-3.0e7, kIntMin},
    {1.0e300, kIntMax},  // beyond even the float range
    {kInf, kIntMax},
    {-kInf, kIntMin},
    {kNaN, 0},
};

TEST_F(RelayTest, ComFrequenciesAreSentInHundredthsRoundedThenTruncated) {
  HostObject* active = AddObject("voicerelay", MakeTag("pcom"));
  HostObject* standby = AddObject("standbyrelay", MakeTag("pcsb"));
  // The same two objects serve all rows, so a limit or a NaN in one frame must not affect the
  // value sent in the next.
  for (const ComCase& com : kComCases) {
    SetRadio(radio::kCom, com.frequency, com.frequency);
    const auto sent = Frame({active, standby});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReadIntValue(sent[0]), com.sent) << com.frequency;
    EXPECT_EQ(ReadIntValue(sent[1]), com.sent) << com.frequency;
  }
}

// The ADF and transponder readings are rounded to single precision and
// widened exactly.
struct WidenedCase {
  double reading;
  double sent;
};

const WidenedCase kWidenedCases[] = {
    {350.0, 350.0},
    {static_cast<float>(0.1), 0.100000001490116119384765625},
    {0.1, 0.100000001490116119384765625},  // not the decimal 0.1
    {1025.5, 1025.5},
    {7700.0, 7700.0},
    {-3.25, -3.25},
};

TEST_F(RelayTest, AdfAndTransponderReadingsAreWidenedFromSinglePrecision) {
  HostObject* adf = AddObject("ndbrelay", MakeTag("padf"));
  HostObject* transponder = AddObject("squawkrelay", MakeTag("ptdr"));
  for (const WidenedCase& reading : kWidenedCases) {
    SetRadio(radio::kAdf, reading.reading, 0.0);
    SetRadio(radio::kTransponder, reading.reading, 0.0);
    const auto sent = Frame({adf, transponder});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(BitsOf(ReadRealValue(sent[0])), BitsOf(reading.sent))
        << reading.reading;
    EXPECT_EQ(BitsOf(ReadRealValue(sent[1])), BitsOf(reading.sent))
        << reading.reading;
  }
  // Guards the table itself: if the two literals were the same double, the 0.1 row could not tell
  // a widened float from a double passed straight through.
  EXPECT_NE(0.100000001490116119384765625, 0.1);
}

// The load factor is the second component divided by 30.27777, sent as it
// comes; the other two components never matter.
struct LoadCase {
  Vector3 acceleration;
  double sent;
};

// The large rows show that no limit is applied: -1000 gives about -33.03 and 1.0e6 about 33027.5.
const LoadCase kLoadCases[] = {
    {{{0.0, 30.27777, 0.0}}, 1.0},
    {{{9.0, 30.27777, -9.0}}, 1.0},
    {{{0.0, 0.0, 0.0}}, 0.0},
    {{{0.0, -30.27777, 0.0}}, -1.0},
    {{{1.0e9, 60.55554, 1.0e9}}, 2.0},
    {{{0.0, 1.0, 0.0}}, 1.0 / kAccelerationPerG},
    {{{0.0, -1000.0, 0.0}}, -1000.0 / kAccelerationPerG},
    {{{0.0, 1.0e6, 0.0}}, 1.0e6 / kAccelerationPerG},
};

TEST_F(RelayTest, LoadFactorIsTheSecondComponentOverItsDivisor) {
  // Ties the decimal literal in the rows to the bit pattern of kAccelerationPerG, so that 30.27777
  // divided by the divisor is exactly 1.0 and the bitwise comparison below can hold.
  EXPECT_EQ(BitsOf(30.27777), 0x403E471BEF49CF57u);
  HostObject* object = AddObject("loadfactor", MakeTag("p_gm"));
  for (const LoadCase& load : kLoadCases) {
    host.Aircraft().acceleration = load.acceleration;
    const auto sent = Frame({object});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BitsOf(ReadRealValue(sent[0])), BitsOf(load.sent))
        << load.acceleration.v[1];
  }
}

// The host's own failure while serving a plug-in's call (here its bus,
// throwing) is the host's error; the call answers 0 and no exception
// reaches the plug-in's frames, which a DLL could not unwind.
TEST_F(RelayTest, AHostFailureInAServiceStaysOnTheHostsSide) {
  HostObject* object = AddObject("loadfactor", MakeTag("p_gm"));
  host.Bus().SetHandler(tags::kIndicators, [](DataMessage&) -> bool {
    throw std::runtime_error("the bus's own fault");
  });
  const uint64_t before = host.ErrorCount();
  EXPECT_NO_THROW(Frame({object}));
  ASSERT_EQ(host.ErrorCount(), before + 1);
  EXPECT_NE(host.Errors().back().find(
                "the host failed while serving SendDataMessage: the bus's "
                "own fault; the call answered 0"),
            std::string::npos)
      << host.Errors().back();
  host.ClearErrors();
}

// A host that fills the vector only when told to.
bool fillAcceleration = false;
// Leaves the vector untouched while the flag is false, so the caller goes on with whatever its
// vector already held. The flag is at namespace scope because a plain function has no other state
// to consult.
void GetAccelerationWhenTold(ObjectRef* /*object*/, Vector3* vector) {
  if (fillAcceleration) *vector = {{0.0, 60.55554, 0.0}};
}

// Frame 0 sends 0.0 because nothing has filled the vector yet, and frame 1 fills it and sends
// 60.55554 / 30.27777 = 2.0. Frame 2 is not filled but still sends 2.0, although a reset came in
// between, so ObjectReset must leave the relay's vector alone.
TEST_F(RelayTest, AnUnfilledVectorSendsItsLastContentsEvenAfterAReset) {
  ReplaceService<slots::kGetObjectAcceleration>(host, &GetAccelerationWhenTold);
  HostObject* object = AddObject("loadfactor", MakeTag("p_gm"));
  const bool values[] = {false, true, false};
  const double expected[] = {0.0, 2.0, 2.0};
  for (int frame = 0; frame < 3; ++frame) {
    fillAcceleration = values[frame];
    const auto sent = Frame({object});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ReadRealValue(sent[0]), expected[frame]) << frame;
    host.ResetObject(object);
  }
}

}  // namespace
}  // namespace testing_support
