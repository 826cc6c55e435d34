// Every deliverable that sends data messages writes only their fields: the
// host marks the bytes a sender must never write in what it receives, and the
// whole 72 bytes of every message are compared. The marks come back with the
// next frame's messages until ObjectReset clears them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/radio.h"
#include "support/harness.h"
#include "support/marks.h"
#include "support/param_names.h"

namespace testing_support {
namespace {

using standin::Datum;

constexpr Tag kIndx = MakeTag("indx");
constexpr Tag kThro = MakeTag("thro");

DataMessage Int(DataMessage message, int32_t value) {
  WriteIntValue(message, value);
  return message;
}

DataMessage Real(DataMessage message, double value) {
  WriteRealValue(message, value);
  return message;
}

// A message as it goes out: clean, or with the marks the host left in the
// record (the upper value bytes too when nothing wrote them since).
enum class Marks { kNone, kReserved, kReservedAndUpperValue };

struct Sent {
  DataMessage message;
  Marks marks = Marks::kNone;
};

constexpr Marks kMarked = Marks::kReserved;
constexpr Marks kMarkedWithValue = Marks::kReservedAndUpperValue;

struct SenderCase {
  const char* name;  // the plug-in
  Tag type;
  const char* definition;      // the object's tags
  std::vector<Tag> receivers;  // whose messages the host marks
  // What the host holds for each of the three frames (0, 1, 2).
  void (*world)(standin::StandInHost& host, int frame);
  std::vector<Sent> first;       // after the object's reset
  std::vector<Sent> second;      // the frame after
  std::vector<Sent> afterReset;  // after a second ObjectReset
};

void PrintTo(const SenderCase& sender, std::ostream* out) {
  *out << sender.name;
}

void Radios(standin::StandInHost& host, int) {
  host.Aircraft().radios[{radio::kCom, radio::kUnit}] = {118.5, 121.25};
  host.Aircraft().radios[{radio::kAdf, radio::kUnit}] = {350.0, 999.0};
  host.Aircraft().radios[{radio::kTransponder, radio::kUnit}] = {7000.0,
                                                                 1234.0};
  host.Aircraft().acceleration = {{5.0, 60.55554, -7.0}};
}

// One relay: the same report in every frame.
SenderCase Relay(const char* name, Tag type, bool isInt, double value) {
  const DataMessage report =
      isInt
          ? Int(Message(tags::kSetData, type, tags::kInt, tags::kIndicators),
                static_cast<int32_t>(value))
          : Real(Message(tags::kSetData, type, tags::kReal, tags::kIndicators),
                 value);
  // A real value fills all eight value bytes; an integer only four.
  return {name,
          type,
          "",
          {tags::kIndicators},
          &Radios,
          {{report}},
          {{report, isInt ? kMarkedWithValue : kMarked}},
          {{report}}};
}

const DataMessage kGear =
    Message(tags::kGetData, MakeTag("gear"), tags::kInt, kIndx);
const DataMessage kSuction =
    Message(tags::kGetData, MakeTag("suct"), 0, tags::kIndicators);
const DataMessage kPressure =
    Message(tags::kSetData, MakeTag("hyso"), tags::kInt, tags::kIndicators);
const DataMessage kAskStage =
    Message(tags::kGetData, MakeTag("supc"), 0, kIndx);
const DataMessage kAskThrottle =
    Message(tags::kGetData, MakeTag("Thr1"), 0, kThro);
const DataMessage kCommand = Message(tags::kSetData, MakeTag("Thr1"), 0, kThro);
// The primer query names no receiver and no data type.
const DataMessage kAskPrimer = Message(tags::kGetData, MakeTag("prim"), 0, 0);
const DataMessage kPrimed =
    Message(tags::kSetData, MakeTag("kx9r"), tags::kInt, tags::kIndicators);

const SenderCase kSenders[] = {
    // ObjectReset clears the two messages of the module's own and leaves
    // the definition's gear query as it is, marks and all. After the reset
    // the suction query goes unanswered: it is acted on as 0, and the
    // pressure the reset left alone stays.
    {"fluidpower",
     MakeTag("hyso"),
     R"(<mes1> "getd" "gear" "int " "indx")",
     {kIndx, tags::kIndicators},
     [](standin::StandInHost& host, int frame) {
       host.Bus().Hold(kIndx, MakeTag("gear"), Datum::Int(0));
       if (frame < 2) {
         host.Bus().Hold(tags::kIndicators, MakeTag("suct"), Datum::Real(3.0));
       } else {
         host.Bus().Drop(tags::kIndicators, MakeTag("suct"));
       }
     },
     {{kGear}, {kSuction}, {Int(kPressure, 1050)}},
     {{Int(kGear, 0), kMarkedWithValue},
      {Real(kSuction, 3.0), kMarked},
      {Int(kPressure, 1050), kMarkedWithValue}},
     {{Int(kGear, 0), kMarkedWithValue}, {kSuction}, {Int(kPressure, 1050)}}},
    Relay("voicerelay", MakeTag("pcom"), true, 11850),
    Relay("standbyrelay", MakeTag("pcsb"), true, 12125),
    Relay("ndbrelay", MakeTag("padf"), false, 350.0),
    Relay("squawkrelay", MakeTag("ptdr"), false, 7000.0),
    Relay("loadfactor", MakeTag("p_gm"), false, 2.0),
    // The store answers the throttle queries in place of the linkage.
    {"blowerctl",
     MakeTag("kx9s"),
     "",
     {kIndx, kThro},
     [](standin::StandInHost& host, int frame) {
       host.Bus().Hold(kIndx, MakeTag("supc"), Datum::Int(frame == 0 ? 1 : 2));
       host.Bus().Hold(kThro, MakeTag("Thr1"), Datum::Real(0.5));
     },
     {{kAskStage}, {kAskThrottle}, {Real(kCommand, 0.45)}},
     {{Int(kAskStage, 1), kMarkedWithValue},
      {Real(kAskThrottle, 0.5), kMarked},
      {Real(kCommand, 0.45), kMarked}},
     {{kAskStage}, {kAskThrottle}, {Real(kCommand, 0.45)}}},
    // 60 primes the engine; the 7s after the reset report only because the
    // total survived it.
    {"coldstart",
     MakeTag("kx9r"),
     "",
     {0, tags::kIndicators},
     [](standin::StandInHost& host, int frame) {
       host.Aircraft().engineStates[1] = frame == 0 ? 1 : 4;
       host.Bus().Hold(kIndx, MakeTag("prim"), Datum::Int(frame == 0 ? 60 : 7));
     },
     {{kAskPrimer}, {Int(kPrimed, 1)}},
     {{Int(kAskPrimer, 60), kMarkedWithValue},
      {Int(kPrimed, 1), kMarkedWithValue}},
     {{kAskPrimer}, {Int(kPrimed, 1)}}},
};

class ReservedBytesTest : public HostTest,
                          public ::testing::WithParamInterface<SenderCase> {
 protected:
  std::vector<std::vector<uint8_t>> Frame(HostObject* object, int frame) {
    GetParam().world(host, frame);
    host.Bus().ClearMessages();
    host.TimeSlice(object, 0.05f);
    std::vector<std::vector<uint8_t>> sent;
    for (const DataMessage& message : SentMessages()) {
      sent.push_back(Bytes(message));
    }
    return sent;
  }

  static std::vector<std::vector<uint8_t>> BytesOf(
      const std::vector<Sent>& messages) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const Sent& sent : messages) {
      bytes.push_back(
          Bytes(sent.marks == Marks::kNone
                    ? sent.message
                    : WithMarks(sent.message, sent.marks == kMarkedWithValue)));
    }
    return bytes;
  }
};

TEST_P(ReservedBytesTest, NeverWrittenAndClearedByAReset) {
  const SenderCase& sender = GetParam();
  Load(sender.name);
  HostObject* object = host.CreateObject(tags::kSubsystem, sender.type);
  ASSERT_NE(object, nullptr);
  if (*sender.definition) host.ReadObjectTags(object, sender.definition);
  host.ResetObject(object);
  for (Tag receiver : sender.receivers) {
    host.Bus().SetHandler(receiver, MarkNeverWrittenBytes);
  }

  EXPECT_EQ(Frame(object, 0), BytesOf(sender.first));
  EXPECT_EQ(Frame(object, 1), BytesOf(sender.second));

  host.ResetObject(object);
  EXPECT_EQ(Frame(object, 2), BytesOf(sender.afterReset));
}

INSTANTIATE_TEST_SUITE_P(Senders, ReservedBytesTest,
                         ::testing::ValuesIn(kSenders), ByName());

}  // namespace
}  // namespace testing_support
