// The checks. Each runs its own trials of the plug-in and judges only its
// own matter, so that a plug-in with one fault fails one check: a leak is
// object-memory's finding, not every check's that creates objects.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "crash_guard.h"
#include "standin/data_bus.h"
#include "standin/tag_text.h"
#include "trial.h"
#include "validate/catalogue.h"

namespace validate {

namespace {

using standin::TagText;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Loads and starts a trial; on failure the check does not apply (the
// exports or init check says why).
bool Started(Trial& trial, Findings& findings) {
  std::string why;
  if (!trial.Load(&why)) {
    findings.NotApplicable("does not load: " + why);
    return false;
  }
  if (!trial.Start(&why)) {
    findings.NotApplicable(why);
    return false;
  }
  return true;
}

// A text that contains "during " anywhere counts as already placed and is kept as it is; otherwise
// the step is added at the end. With lead "the second time: ", text "bad tag" and step "DLLInit",
// the finding reads "the second time: bad tag (during DLLInit)".
void FailEach(Findings& findings, const std::vector<StepError>& errors,
              const std::string& lead = "") {
  for (const StepError& error : errors) {
    const bool placed = error.text.find("during ") != std::string::npos;
    findings.Fail(lead + error.text +
                  (placed ? "" : " (during " + error.step + ")"));
  }
}

// Notes one failure per block and nothing for an empty list, so callers pass their list without
// testing it first. The lead goes directly before the block's description, so it has to bring its
// own colon and space.
void FailHeld(Findings& findings, const std::vector<standin::LiveBlock>& held,
              const std::string& lead) {
  for (const standin::LiveBlock& block : held) {
    findings.Fail(lead + standin::DescribeBlock(block));
  }
}

// ---- Start-up --------------------------------------------------------------

constexpr const char* kExportNames[] = {"DLLInitPrivate", "DLLInit",
                                        "DLLGetSDKVersion",
                                        "DLLGetReferenceNumber", "DLLKill"};

// Opens the library directly instead of through a Trial, so that a missing export is reported by
// name and all the missing ones are listed in one run. A library that does not open is a failure
// here, while checks that start with Trial::Load call that not applicable and leave the verdict to
// this one.
void CheckExports(const Target& target, const Settings&, Findings& findings) {
  standin::DynamicLibrary library;
  std::string why;
  if (!library.Open(target.path, &why)) {
    findings.Fail("does not load: " + why);
    return;
  }
  for (const char* name : kExportNames) {
    if (!library.Symbol(name))
      findings.Fail("does not export " + std::string(name));
  }
}

void CheckSdkVersion(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  // The plug-in is called inside a Step, so whatever the host notes is tied to the call's name;
  // the answer comes out through the captured variable.
  auto version = [&] {
    int result = 0;
    trial.Step("DLLGetSDKVersion",
               [&] { result = trial.Plugin().sdkVersion(); });
    return result;
  };
  // This reading has to come before InitPrivate, since the rule is that the version is available
  // before any start-up call. What Init returns is ignored here because CheckInit judges it.
  const int before = version();
  trial.InitPrivate(1);
  trial.Init();
  const int after = version();
  for (auto [when, value] :
       {std::pair<const char*, int>{"before start-up", before},
        {"after start-up", after}}) {
    if (value != kSdkVersion) {
      findings.Fail(std::string("DLLGetSDKVersion returned ") +
                    std::to_string(value) + " " + when + ", not " +
                    std::to_string(kSdkVersion));
    }
  }
}

void CheckReferenceNumber(const Target& target, const Settings& settings,
                          Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  auto stored = [&] {
    int result = 0;
    trial.Step("DLLGetReferenceNumber",
               [&] { result = trial.Plugin().referenceNumber(); });
    return result;
  };
  // The plug-in calls are made while the arguments of expect are evaluated, so the five lines
  // below form a script whose order matters: each reading depends on the DLLInitPrivate before it.
  auto expect = [&](const char* what, int got, int wanted) {
    if (got != wanted) {
      findings.Fail(std::string(what) + " gave " + std::to_string(got) +
                    ", not " + std::to_string(wanted));
    }
  };
  expect("DLLGetReferenceNumber before DLLInitPrivate", stored(), 0);
  // 4242 and 77 differ from each other and from 0, so a plug-in that returns a constant, keeps the
  // first number or never stores one gives a wrong answer in at least one of these lines.
  expect("DLLInitPrivate(table, 4242)", trial.InitPrivate(4242), 4242);
  expect("DLLGetReferenceNumber after DLLInitPrivate(4242)", stored(), 4242);
  expect("a second DLLInitPrivate(table, 77)", trial.InitPrivate(77), 77);
  expect("DLLGetReferenceNumber after the second DLLInitPrivate", stored(), 77);
}

void CheckInit(const Target& target, const Settings& settings,
               Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  trial.InitPrivate(1);
  const int result = trial.Init();
  if (result != 1) {
    findings.Fail("DLLInit returned " + std::to_string(result) + ", not 1");
  }
  const auto& plugin = trial.Plugin();
  // The callback array is longer than the part the plug-in is told about. The words from
  // kCallbackWords up to kHostCallbackWords act as a guard area, compared with a copy taken when
  // the array was passed, and a changed word means DLLInit wrote past its share.
  for (int word = kCallbackWords; word < standin::kHostCallbackWords; ++word) {
    if (plugin.callbacks[word] != plugin.callbacksAsPassed[word]) {
      findings.Fail("DLLInit wrote callback word " + std::to_string(word) +
                    ", past the " + std::to_string(kCallbackWords) +
                    " words the host passes");
    }
  }
  // Just the kOther errors are reported; bad frees and calls to unprovided slots have checks of
  // their own.
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

void CheckIdentification(const Target& target, const Settings& settings,
                         Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  const PluginInfo& info = trial.Plugin().info;
  const std::pair<const char*, const char*> texts[] = {
      {"name", info.name},
      {"maker", info.maker},
      {"author", info.author},
      {"release", info.release},
      {"contact", info.contact}};
  for (const auto& [field, text] : texts) {
    // The search stops at the 128 bytes of the field, so a text without a terminator is found
    // without reading into the next field. It must come before anything treats these fields as C
    // strings.
    if (!std::memchr(text, '\0', 128)) {
      findings.Fail(std::string("the ") + field +
                    " text has no terminator within its 128 bytes");
    }
  }
  if (info.version != kPluginInfoVersion) {
    findings.Fail("the identification version is " +
                  std::to_string(info.version) + ", not " +
                  std::to_string(kPluginInfoVersion));
  }
}

void CheckRegistration(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  standin::StandInHost& host = trial.Host();
  std::vector<std::string> afterRegistering;
  int registrations = 0;
  // Walks the calls recorded during start-up. Other calls count as late once a first registration
  // has been seen: for the calls A, RegisterObjectType, B, RegisterObjectType there are two
  // registrations and B is the late one, so both findings below are made.
  for (const standin::ServiceCall& call : host.Calls()) {
    if (call.slot == slots::kRegisterObjectType) {
      ++registrations;
    } else if (registrations > 0) {
      afterRegistering.push_back(call.Text());
    }
  }
  if (registrations > 1) {
    findings.Fail("DLLInit registered " + std::to_string(registrations) +
                  " types; a plug-in registers at most one");
  }
  if (!afterRegistering.empty()) {
    findings.Fail("DLLInit called " + afterRegistering.front() +
                  " after RegisterObjectType, which comes last");
  }
  // CheckInit already reports all kOther errors of start-up, so this picks out by their text the
  // ones about registering. The match depends on the host's wording: if its messages change, these
  // two phrases have to change too.
  for (const StepError& error : trial.ErrorsOf(StepError::kOther)) {
    if (error.text.find("RegisterObjectType") != std::string::npos ||
        error.text.find("already registered") != std::string::npos) {
      findings.Fail(error.text);
    }
  }
  Tag family = 0, type = 0;
  const bool registered = trial.Registered(&family, &type);
  const bool creates = trial.Implements(kObjectCreate);
  // The tests from here on depend on whether a type was registered and which callbacks exist. A
  // plug-in with neither a type nor an ObjectCreate passes them all, as a plug-in without objects
  // is allowed.
  if (registered && family != tags::kSubsystem && family != tags::kGauge) {
    findings.Fail("registered the family " + Quote(TagText(family)) +
                  "; the host creates \"subs\" and \"gage\" objects");
  }
  if (registered && !creates) {
    findings.Fail("registered " + Quote(TagText(type)) +
                  " but has no ObjectCreate to create it");
  }
  if (registered && !trial.Implements(kObjectDestroy)) {
    findings.Fail("registered " + Quote(TagText(type)) +
                  " but has no ObjectDestroy");
  }
  if (!registered && creates) {
    findings.Fail("has an ObjectCreate but registered no type to create");
  }
  // Creates one object with the registered pair to show that ObjectCreate accepts its own tags;
  // CheckForeignTags covers the pairs it must ignore.
  if (registered && creates) {
    trial.CreateObjects(1);
    // An empty list means the handle stayed null. It has to be tested first, because the next
    // branch calls front(), which is undefined on an empty vector.
    if (trial.Objects().empty()) {
      findings.Fail("ObjectCreate(" + Quote(TagText(family)) + ", " +
                    Quote(TagText(type)) +
                    ") left the handle word null for its own pair");
    } else if (trial.Objects().front()->referenceNumber != 1) {
      findings.Fail(
          "the object made for its own pair does not carry its "
          "reference number");
    }
    trial.DestroyObjects();
  }
}

// ---- The service table -----------------------------------------------------

std::vector<std::string> poisonCalls;

// There is one function per slot because a plain function pointer carries no data: the slot number
// has to be part of the function itself. For the same reason the calls are collected in a variable
// at namespace scope, which CheckTableCopy empties before use.
template <int Slot>
intptr_t Poison() {
  poisonCalls.push_back("service slot " + std::to_string(Slot) +
                        " called through the host's table after "
                        "DLLInitPrivate had returned (during " +
                        CurrentCall() + ")");
  return 0;
}

// A pack expansion rather than a fold: a fold over every slot nests deeper
// than some compilers allow by default.
template <size_t... Slots>
void FillPoison(std::array<FunctionWord, kHostServiceWords>& table,
                std::index_sequence<Slots...>) {
  // The indices expand to one entry per service word, so entry 3 becomes the address of Poison<3>
  // and a call through it reports slot 3.
  table = {reinterpret_cast<FunctionWord>(&Poison<static_cast<int>(Slots)>)...};
}

// Everything a host may ask of a plug-in, in the order a flight asks it.
void Exercise(Trial& trial) {
  // Two objects rather than one, so that the plug-in also runs with more than one instance alive.
  trial.CreateObjects(2);
  trial.ResetObjects();
  standin::StandInHost& host = trial.Host();
  if (trial.Implements(kDllReset)) {
    trial.Step("DllReset", [&] { host.DllReset(trial.Plugin()); });
  }
  trial.Slices(10, 0.05f);
  for (int key : {65, 67, 32}) {
    if (trial.Implements(kDllKeyEvent)) {
      trial.Step("DllKeyEvent", [&] { host.DllKeyEvent(trial.Plugin(), key); });
    }
  }
  for (HostObject* object : trial.Objects()) {
    if (trial.Implements(kGaugeDraw)) {
      trial.Step("GaugeDraw", [&] { host.DrawGauge(object); });
    }
    if (trial.Implements(kGaugeClick)) {
      trial.Step("GaugeClick", [&] { host.ClickGauge(object, 64, 10, 10, 1); });
    }
  }
  // Time passes again after the keys, draws and clicks, so that service calls the plug-in puts off
  // until its next slice are made as well.
  trial.Slices(10, 0.05f);
  trial.DestroyObjects();
  // The plug-in has ended once this returns, so callers just read what was recorded and make no
  // further calls into it.
  trial.Kill();
}

void CheckTableCopy(const Target& target, const Settings& settings,
                    Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  // The table handed over lives on, but holds nothing of the host's.
  static std::array<FunctionWord, kHostServiceWords> handed;
  // The order of these steps is the test. The table holds the host's real services while
  // DLLInitPrivate runs, so a plug-in that copies it gets working entries, and it is overwritten
  // before DLLInit. Poisoned any earlier, it would put the poison into a correct plug-in's copy
  // too.
  handed = trial.Host().Services();
  poisonCalls.clear();
  trial.InitPrivate(1, handed.data());
  FillPoison(handed, std::make_index_sequence<kHostServiceWords>());
  if (trial.Init() != 1) return findings.NotApplicable("DLLInit failed");
  Exercise(trial);
  // A plug-in that calls through the old table in every frame gives the same text many times;
  // Findings::Result folds equal texts into one line with a count.
  for (const std::string& call : poisonCalls) findings.Fail(call);
}

void CheckServiceSlots(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  Exercise(trial);
  // Exercise may provoke other errors too, but those belong to other checks; here just calls to
  // slots the host does not provide count.
  FailEach(findings, trial.ErrorsOf(StepError::kUnprovidedSlot));
}

// ---- Objects
// -----------------------------------------------------------------

void CheckForeignTags(const Target& target, const Settings& settings,
                      Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  if (!trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("has no ObjectCreate");
  }
  Tag family = 0, type = 0;
  if (!trial.Registered(&family, &type)) {
    // A plug-in can have an ObjectCreate without registering a type. A stand-by pair is then used,
    // so that the foreign pairs below can still be built.
    family = tags::kSubsystem;
    type = MakeTag("none");
  }
  const Tag otherFamily =
      family == tags::kGauge ? tags::kSubsystem : tags::kGauge;
  // The pairs are near misses as well as nonsense: the right type in the other family, the right
  // family with another type, the two swapped, all zeros, one bit off, and all ones. Flipping 0x20
  // changes the case of an ASCII letter, for instance 'e' (0x65) to 'E' (0x45), so a comparison
  // that ignores case or tests one tag of the two is caught.
  const std::pair<Tag, Tag> foreign[] = {
      {otherFamily, type},    {family, MakeTag("zzzz")}, {type, family}, {0, 0},
      {family, type ^ 0x20u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  auto create = trial.Plugin().Callback<ObjectCreateFn>(kObjectCreate);
  standin::StandInHost& host = trial.Host();
  for (const auto& pair : foreign) {
    const Tag f = pair.first;  // plain names, which lambdas may capture
    const Tag t = pair.second;
    // The handle starts out pointing at a local marker instead of null, so that writing null also
    // shows as a change.
    HostObject marker{};
    HostObject* handle = &marker;
    // Both counts are taken just before the call. The number of earlier calls is also the index of
    // the first new one, which is how the finding below can name it.
    const size_t allocations = host.Memory().AllocationCount();
    const size_t calls = host.Calls().size();
    trial.Step("ObjectCreate", [&] {
      host.CallAs(trial.Plugin(), "ObjectCreate",
                  [&] { create(f, t, &handle); });
    });
    std::vector<std::string> wrong;
    if (handle != &marker) wrong.push_back("wrote the handle word");
    if (host.Memory().AllocationCount() != allocations) {
      wrong.push_back("allocated host memory");
    }
    if (host.Calls().size() != calls) {
      wrong.push_back("called " + host.Calls()[calls].Text());
    }
    if (!wrong.empty()) {
      std::string text =
          "ObjectCreate(" + Quote(TagText(f)) + ", " + Quote(TagText(t)) + ")";
      for (size_t i = 0; i < wrong.size(); ++i) {
        // Joins the faults as a sentence: one gives " a", two give " a and b", three give " a, b
        // and c". The first is always led by a space, so the "and" appears from the second on.
        text += (i == 0                  ? " "
                 : i + 1 == wrong.size() ? " and "
                                         : ", ") +
                wrong[i];
      }
      findings.Fail(text);
    }
  }
}

void CheckObjectMemory(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  Tag family, type;
  if (!trial.Registered(&family, &type) || !trial.Implements(kObjectCreate)) {
    return findings.NotApplicable("creates no objects");
  }
  // Blocks the plug-in took during start-up are remembered by serial and are not counted as leaks
  // here; whether they are given back is CheckKillMemory's matter.
  std::vector<size_t> before;
  for (const auto& block : trial.HeldBlocks()) before.push_back(block.serial);
  // Bad frees made before any object existed are counted now and skipped at the end, so this check
  // reports those that came with the objects.
  const size_t badFreesBefore = trial.ErrorsOf(StepError::kBadFree).size();
  // Destroyed last-first, then first-first.
  trial.CreateObjects(3);
  trial.ResetObjects();
  trial.DestroyObjects();
  trial.CreateObjects(2);
  trial.ResetObjects();
  // The second reset is deliberate: a plug-in that takes memory on each reset without giving back
  // the earlier block shows up as holding a block afterwards.
  trial.ResetObjects();
  std::vector<HostObject*> objects = trial.Objects();
  for (HostObject* object : objects) {
    trial.Step("ObjectDestroy", [&] { trial.Host().DestroyObject(object); });
  }
  std::vector<standin::LiveBlock> leaked;
  for (const auto& block : trial.HeldBlocks()) {
    // A block is a leak if its serial was not held before: with 1 and 2 held at first and 1, 2 and
    // 7 held now, 7 is reported.
    if (std::find(before.begin(), before.end(), block.serial) == before.end()) {
      leaked.push_back(block);
    }
  }
  FailHeld(findings, leaked, "still held after its objects were destroyed: ");
  const auto badFrees = trial.ErrorsOf(StepError::kBadFree);
  FailEach(findings, std::vector<StepError>(
                         badFrees.begin() + static_cast<long>(badFreesBefore),
                         badFrees.end()));
}

// What the plug-in did, to compare two runs: every service call and every
// message with all its bytes.
std::vector<std::string> Behaviour(Trial& trial) {
  // The service calls come first and the messages after them, each list in its own order. How
  // calls and messages were interleaved is not kept, so a difference in that alone does not show.
  std::vector<std::string> seen;
  for (const standin::ServiceCall& call : trial.Host().Calls()) {
    seen.push_back(call.Text());
  }
  for (const standin::RecordedMessage& message :
       trial.Host().Bus().Messages()) {
    const DataMessage record = message.Message();
    std::ostringstream text;
    text << TagText(record.id) << " " << TagText(record.dataTag) << " "
         << TagText(record.dataType) << " " << TagText(record.receiver)
         << ", value bytes";
    // int{byte} prints a number; a uint8_t sent to a stream is written as a character. All bytes
    // of the value are listed, so that uninitialised bytes left in a message show as a difference
    // between two runs.
    for (uint8_t byte : record.value) text << " " << int{byte};
    seen.push_back(text.str());
  }
  return seen;
}

void CheckDirtyMemory(const Target& target, const Settings& settings,
                      Findings& findings) {
  std::vector<std::string> runs[2];
  size_t allocations[2] = {0, 0};
  // The runs differ in nothing but the byte that fresh host memory is filled with. A plug-in that
  // writes its memory before reading it cannot tell them apart.
  const uint8_t fills[2] = {0x00, standin::HostMemory::kFreshFill};
  for (int run = 0; run < 2; ++run) {
    Trial trial(target, settings);
    std::string why;
    if (!trial.Load(&why)) return findings.NotApplicable(why);
    // Set after Load, which provides the trial's host, and before LifeCycle, which starts the
    // plug-in, so that its first allocation already gets the chosen fill.
    trial.Host().Memory().SetFreshFill(fills[run]);
    if (!trial.LifeCycle(&why, 20)) return findings.NotApplicable(why);
    runs[run] = Behaviour(trial);
    allocations[run] = trial.AllocationCount();
  }
  if (allocations[0] == 0 && allocations[1] == 0) {
    return findings.NotApplicable("takes no host memory");
  }
  const auto& clean = runs[0];
  const auto& dirty = runs[1];
  // The lists may differ in length, so they are compared up to the shorter one. The first
  // difference ends the check, because later ones are usually its consequences.
  const size_t common = std::min(clean.size(), dirty.size());
  for (size_t i = 0; i < common; ++i) {
    if (clean[i] != dirty[i]) {
      findings.Fail("with new memory zeroed it did " + Quote(clean[i]) +
                    ", with new memory dirty (0xA5) " + Quote(dirty[i]) +
                    ": it reads memory it never wrote");
      return;
    }
  }
  // Reached when the shorter list matches the start of the longer one: 50 equal entries followed
  // by 3 more in one run are reported as 50 against 53.
  if (clean.size() != dirty.size()) {
    findings.Fail("did " + std::to_string(clean.size()) +
                  " things with new memory zeroed and " +
                  std::to_string(dirty.size()) +
                  " with it dirty (0xA5): it reads memory it never wrote");
  }
}

// ---- Time slices
// -------------------------------------------------------------

void CheckTimeSlices(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  // The phase is noted before the plug-in starts, so it covers start-up and the end as well as the
  // frames.
  NotePhase("a life cycle of 40 frames of 0.05 s");
  if (!trial.LifeCycle(&why, 40)) return findings.NotApplicable(why);
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

void CheckSliceAllocations(const Target& target, const Settings& settings,
                           Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  trial.CreateObjects(2);
  trial.ResetObjects();
  // Without objects and without a DllTimeSlice there is nothing to drive; going on would pass a
  // plug-in on slices that never ran.
  if (trial.Objects().empty() && !trial.Implements(kDllTimeSlice)) {
    return findings.NotApplicable("has no time slices");
  }
  // Bound by reference on purpose: the comparisons below rely on this list growing as the plug-in
  // allocates. A copy would keep its size and the check could never fail.
  const std::vector<size_t>& requests = trial.Host().Memory().Requests();
  for (float seconds : {1e-6f, 1e-3f, 0.05f, 1.0f, 60.0f}) {
    std::ostringstream step;
    step << seconds << " s";
    NotePhase(("time slices of " + step.str()).c_str());
    // Each step length gets its own warm-up, so a buffer that is first needed at a longer step,
    // say 60 s, may still be taken here without counting.
    trial.Slices(5, seconds);  // warm-up
    // Library and object slices are run apart so that the finding can say which of the two
    // allocated. With 12 requests before and 15 after, it reports 3 allocations and gives the size
    // of requests[12], the first new one.
    for (bool library : {false, true}) {
      const size_t before = requests.size();
      library ? trial.LibrarySlices(20, seconds)
              : trial.ObjectSlices(20, seconds);
      if (requests.size() != before) {
        findings.Fail(
            std::to_string(requests.size() - before) + " allocation(s) in 20 " +
            (library ? "DllTimeSlice" : "ObjectTimeSlice") + " rounds of " +
            step.str() + " after warm-up, the first " +
            std::to_string(requests[before]) + " byte(s)");
      }
    }
  }
  trial.DestroyObjects();
  trial.Kill();
}

void CheckUnansweredQueries(const Target& target, const Settings& settings,
                            Findings& findings) {
  // The run is the same as in CheckTimeSlices except for this setting, so a plug-in that passes
  // there and fails here depends on getting an answer.
  Trial trial(target, settings, Queries::kUnanswered);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  NotePhase("40 frames of 0.05 s with no \"getd\" answered");
  if (!trial.LifeCycle(&why, 40)) return findings.NotApplicable(why);
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

void CheckInput(const Target& target, const Settings& settings,
                Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  trial.CreateObjects(2);
  trial.ResetObjects();
  const bool keys = trial.Implements(kDllKeyEvent);
  // Drawing and clicking need an object to act on, so having the callback is not enough; keys go
  // to the library and need none.
  const bool draws = trial.Implements(kGaugeDraw) && !trial.Objects().empty();
  const bool clicks = trial.Implements(kGaugeClick) && !trial.Objects().empty();
  if (!keys && !draws && !clicks) {
    return findings.NotApplicable("takes no keys, clicks or draws");
  }
  standin::StandInHost& host = trial.Host();
  // Both baselines are taken after the objects were created and reset, so errors and blocks from
  // start-up are not blamed on the input.
  const size_t errorsBefore = trial.Errors().size();
  const auto heldBefore = trial.HeldBlocks();
  // The generator is seeded from the settings, so a run can be repeated with the same seed. All
  // values come from this one sequence in order: adding, removing or moving a call to any changes
  // everything drawn after it.
  std::mt19937 random(settings.seed);
  auto any = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  NotePhase("random keys, clicks and draws");
  for (int round = 0; round < 200; ++round) {
    if (keys) {
      // Key input is off in about one round of four (when 0 is drawn), so the plug-in also meets
      // keys while the scene has it disabled.
      host.Scene().SetKeyInputEnabled(any(0, 3) != 0);
      // Half of the keys lie in 0 to 255, where real codes are likely to be handled, and half
      // anywhere in the int range, where a key used as an index without a range test goes astray.
      const int key = any(0, 1) ? any(0, 255) : any(INT32_MIN, INT32_MAX);
      trial.Step("DllKeyEvent", [&] { host.DllKeyEvent(trial.Plugin(), key); });
      // One slice follows each key, so that a plug-in which merely stores the key and acts on it
      // later is tested too.
      trial.LibrarySlices(1, 0.05f);
    }
    for (HostObject* object : trial.Objects()) {
      if (clicks) {
        const int width = any(1, 512);
        // The position runs from one width left of the gauge to one width right of it: for a width
        // of 100, from -100 to 200. Clicks outside the gauge are therefore common.
        const int x = any(-width, 2 * width);
        const int y = any(-512, 512);
        const int kind = any(0, 1) ? any(0, 3) : any(INT32_MIN, INT32_MAX);
        trial.Step("GaugeClick",
                   [&] { host.ClickGauge(object, width, x, y, kind); });
      }
      // Draws happen in rounds 0, 20, 40 and so on up to 180, ten in all, which keeps the run
      // short compared with the clicks.
      if (draws && round % 20 == 0) {
        trial.Step("GaugeDraw", [&] { host.DrawGauge(object); });
        const int first = any(1, 64), second = any(1, 64);
        // The buffer matches the surface's two dimensions, at most 64 by 64 or 4096 pixels, and
        // has to outlive both draws since the second surface points into it. The first surface has
        // the same size but null pixels, which the plug-in must cope with.
        std::vector<uint32_t> pixels(static_cast<size_t>(first * second));
        SurfaceRecord surfaces[2] = {{nullptr, 0, first, second},
                                     {pixels.data(), 0, first, second}};
        for (SurfaceRecord& surface : surfaces) {
          trial.Step("GaugeDraw", [&] { host.DrawGauge(object, &surface); });
        }
      }
    }
  }
  // Errors of all kinds count here, unlike in the checks that ask for one kind, but just those
  // added since the baseline.
  FailEach(findings, std::vector<StepError>(trial.Errors().begin() +
                                                static_cast<long>(errorsBefore),
                                            trial.Errors().end()));
  // Compared while the objects are still alive, so a block taken during the rounds and still held
  // counts even if destroying its object would free it. Moving this below DestroyObjects would
  // change what the check demands.
  for (const auto& block : trial.HeldBlocks()) {
    bool earlier = false;
    for (const auto& old : heldBefore) earlier |= old.serial == block.serial;
    if (!earlier) {
      findings.Fail("held after the keys and clicks: " +
                    standin::DescribeBlock(block));
    }
  }
  trial.DestroyObjects();
  trial.Kill();
}

// ---- Memory faults and the end
// -----------------------------------------------

void CheckFaultInjection(const Target& target, const Settings& settings,
                         Findings& findings) {
  size_t allocations = 0;
  {
    // An undisturbed life cycle counts the allocations, which sets how many times the loop below
    // runs. The inner scope ends this trial before the failing ones begin.
    Trial baseline(target, settings);
    std::string why;
    if (!baseline.Load(&why)) return findings.NotApplicable(why);
    if (!baseline.LifeCycle(&why)) return findings.NotApplicable(why);
    allocations = baseline.AllocationCount();
  }
  if (allocations == 0) {
    return findings.NotApplicable("the life cycle takes no host memory");
  }
  constexpr size_t kMostFailures = 100;
  // Counts from 1, as the first allocation is number 1. The cap bounds the running time: with 250
  // allocations, the first 100 are failed in turn, and the phase text still says "of 250".
  for (size_t failing = 1; failing <= allocations && failing <= kMostFailures;
       ++failing) {
    const std::string phase = "allocation " + std::to_string(failing) + " of " +
                              std::to_string(allocations) + " failing";
    NotePhase(phase.c_str());
    Trial trial(target, settings);
    std::string why;
    if (!trial.Load(&why)) return findings.NotApplicable(why);
    // Each round uses a new trial, so one failure cannot influence the next. The failure is
    // arranged before the life cycle starts, so that allocations made during start-up can be the
    // one that fails.
    trial.Host().Memory().FailAllocation(static_cast<int>(failing));
    // The baseline finished the same life cycle, so not finishing it now is a failure rather than
    // not applicable. The memory findings are skipped for this round, and the loop goes on to the
    // next allocation.
    if (!trial.LifeCycle(&why)) {
      findings.Fail("with " + phase + ": " + why);
      continue;
    }
    FailHeld(findings, trial.HeldBlocks(), "with " + phase + ", still held: ");
    FailEach(findings, trial.ErrorsOf(StepError::kBadFree),
             "with " + phase + ": ");
    FailEach(findings, trial.ErrorsOf(StepError::kOther),
             "with " + phase + ": ");
  }
}

// No objects are created here, so what is still held at the end was taken by the library itself;
// what objects leave behind is CheckObjectMemory's finding. The reset and the slices give the
// plug-in a chance to take memory beyond start-up.
void CheckKillMemory(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  standin::StandInHost& host = trial.Host();
  if (trial.Implements(kDllReset)) {
    trial.Step("DllReset", [&] { host.DllReset(trial.Plugin()); });
  }
  trial.LibrarySlices(10, 0.05f);
  trial.Kill();
  // The held blocks have to be read after Kill, since until then the plug-in may rightly keep its
  // memory.
  FailHeld(findings, trial.HeldBlocks(), "still held after DLLKill: ");
  FailEach(findings, trial.ErrorsOf(StepError::kBadFree));
}

void CheckReload(const Target& target, const Settings& settings,
                 Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  NotePhase("the first life");
  if (!trial.LifeCycle(&why)) return findings.NotApplicable(why);
  // Only what goes wrong the second time and not the first is reload's
  // matter; other checks judge the first life.
  std::multiset<std::string> firstErrors;
  for (const StepError& error : trial.Errors()) firstErrors.insert(error.text);
  // The figures of the first life are saved before Reload. The errors of both lives are in one
  // list, so the count marks where the second life's errors begin.
  const size_t firstHeld = trial.HeldBlocks().size();
  const size_t firstErrorCount = trial.Errors().size();
  Tag firstFamily = 0, firstType = 0;
  const bool firstRegistered = trial.Registered(&firstFamily, &firstType);
  NotePhase("unloaded and loaded again");
  // From here on a load or life cycle that does not succeed is a failure, because the same steps
  // worked the first time.
  if (!trial.Reload(&why)) {
    return findings.Fail("does not load a second time: " + why);
  }
  if (!trial.LifeCycle(&why)) {
    return findings.Fail("the second time: " + why);
  }
  Tag family = 0, type = 0;
  // The tags start as 0 in both lives, so two lives without a registration compare equal, and a
  // change in the registration or in either tag is reported.
  if (trial.Registered(&family, &type) != firstRegistered ||
      family != firstFamily || type != firstType) {
    findings.Fail("the second time it registered another type");
  }
  std::vector<StepError> newErrors;
  const std::vector<StepError> second(
      trial.Errors().begin() + static_cast<long>(firstErrorCount),
      trial.Errors().end());
  for (const StepError& error : second) {
    // Each error of the second life uses up one equal error of the first. If the first gave A, A,
    // B and the second A, A, A, one A is new. Erasing through the iterator removes a single copy;
    // erasing by value would remove every A and make the next one look new.
    auto found = firstErrors.find(error.text);
    if (found != firstErrors.end()) {
      firstErrors.erase(found);
    } else {
      newErrors.push_back(error);
    }
  }
  FailEach(findings, newErrors, "the second time: ");
  const auto held = trial.HeldBlocks();
  // A plug-in that held as much after its first life is not failed again here. With 1 block held
  // then and 2 now, both are listed, since the counts alone do not tell which one is new.
  if (held.size() > firstHeld) {
    FailHeld(findings, held, "the second time, still held after DLLKill: ");
  }
}

}  // namespace

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kNotApplicable:
      return "n/a";
  }
  // Reached for a value outside the enumeration. The switch has no default, so compilers that warn
  // about unhandled enumerators can point here when a verdict is added.
  return "?";
}

// Failures win over a not-applicable note, so a check that noted both is reported as failed. With
// neither, the result keeps the verdict and empty details that CheckResult starts with.
CheckResult Findings::Result(const std::string& check) const {
  CheckResult result;
  result.check = check;
  if (!failures_.empty()) {
    result.verdict = Verdict::kFail;
    // A fault seen in every frame is one line, with how often.
    std::vector<std::pair<std::string, int>> counted;
    // A linear search keeps the texts in the order they were first seen, which a map would not.
    // The failures A, B, A become "A (2 times)" and "B".
    for (const std::string& failure : failures_) {
      auto same = std::find_if(
          counted.begin(), counted.end(),
          [&](const auto& entry) { return entry.first == failure; });
      if (same == counted.end()) {
        counted.emplace_back(failure, 1);
      } else {
        ++same->second;
      }
    }
    for (const auto& [text, times] : counted) {
      result.details.push_back(
          times == 1 ? text : text + " (" + std::to_string(times) + " times)");
    }
  } else if (!notApplicable_.empty()) {
    result.verdict = Verdict::kNotApplicable;
    result.details = {notApplicable_};
  }
  return result;
}

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The order is the running order, and a check's needs have to stand above it: Blocker looks
// at earlier results, so a need placed later would go unnoticed. The names in needs have to match
// the ids exactly.
const std::vector<CheckInfo>& Catalogue() {
  static const std::vector<CheckInfo> checks = {
      {"exports",
       "the library loads and exports DLLInitPrivate, DLLInit, "
       "DLLGetSDKVersion, DLLGetReferenceNumber and DLLKill by plain name",
       {},
       &CheckExports},
      {"sdk-version",
       "DLLGetSDKVersion returns 200, before and after start-up",
       {"exports"},
       &CheckSdkVersion},
      {"reference-number",
       "DLLGetReferenceNumber is 0 before DLLInitPrivate, then the number "
       "DLLInitPrivate received and returned; a second one replaces it",
       {"exports"},
       &CheckReferenceNumber},
      {"init",
       "DLLInit returns 1, writes no callback word past the 18 the host "
       "passes, and start-up gives no host error",
       {"exports"},
       &CheckInit},
      {"identification",
       "the five identification texts end within their 128-byte fields; "
       "the version is 100",
       {"init"},
       &CheckIdentification},
      {"registration",
       "at most one \"subs\" or \"gage\" type, registered last in DLLInit "
       "with the type list as given; ObjectCreate and ObjectDestroy exist "
       "exactly when a type does, and ObjectCreate makes its objects",
       {"init"},
       &CheckRegistration},
      {"time-slices",
       "a life cycle of 40 frames of 0.05 s with every \"getd\" answered "
       "runs without a host error",
       {"init"},
       &CheckTimeSlices},
      {"service-table-copy",
       "the plug-in works from its own copy of the service table: the "
       "host's table, overwritten after DLLInitPrivate, is never called",
       {"time-slices"},
       &CheckTableCopy},
      {"service-slots",
       "every service slot the plug-in calls is one the host provides",
       {"time-slices"},
       &CheckServiceSlots},
      {"foreign-tags",
       "ObjectCreate ignores every other pair of tags: no handle written, "
       "no memory taken, no service called",
       {"init"},
       &CheckForeignTags},
      {"object-memory",
       "creating, resetting and destroying objects leaves host memory as it "
       "was, and frees only live blocks",
       {"init"},
       &CheckObjectMemory},
      {"dirty-memory",
       "the plug-in does the same whether new host memory arrives zeroed or "
       "dirty",
       {"time-slices"},
       &CheckDirtyMemory},
      {"slice-allocations",
       "after warm-up, time slices of 1 us, 1 ms, 0.05 s, 1 s and 60 s "
       "allocate no host memory",
       {"time-slices"},
       &CheckSliceAllocations},
      {"unanswered-queries",
       "a life cycle in which no \"getd\" is answered runs without a hang or "
       "a host error",
       {"time-slices"},
       &CheckUnansweredQueries},
      {"input",
       "random keys, gauge clicks and draws give no crash, host error or "
       "memory held",
       {"time-slices"},
       &CheckInput},
      {"kill-memory",
       "after DLLKill the plug-in holds no host memory, and it frees only "
       "live blocks",
       {"init"},
       &CheckKillMemory},
      {"fault-injection",
       "the life cycle with each host allocation failing in turn: no crash, "
       "no leak, no bad free",
       {"time-slices", "object-memory", "kill-memory"},
       &CheckFaultInjection},
      {"reload",
       "unloaded and loaded again in the same process, it starts, runs and "
       "ends as the first time",
       {"time-slices", "object-memory", "kill-memory"},
       &CheckReload},
  };
  return checks;
}

// Gives null for an unknown id, so callers have to test the result. The pointer refers to the
// static catalogue and is not to be freed.
const CheckInfo* FindCheck(const std::string& id) {
  for (const CheckInfo& check : Catalogue()) {
    if (id == check.id) return &check;
  }
  return nullptr;
}

// Returns the reason for the first need that stands in the way, or an empty text if the check may
// run. A need that was merely not applicable does not block: a plug-in without objects still gets
// fault-injection. Nor does a need that has no result in the list.
std::string Blocker(const CheckInfo& check,
                    const std::vector<CheckResult>& earlier) {
  for (const char* need : check.needs) {
    for (const CheckResult& result : earlier) {
      // A blocked result blocks in turn, so one failure passes down the chain: if exports fails
      // and init is marked blocked, time-slices is told that init could not be judged.
      if (result.check == need &&
          (result.verdict == Verdict::kFail || result.blocked)) {
        return std::string("needs ") + need + ", which " +
               (result.verdict == Verdict::kFail ? "failed"
                                                 : "could not be judged");
      }
    }
  }
  return "";
}

// Runs the check without asking Blocker; whether its needs are met is for the caller to settle
// first.
CheckResult RunCheck(const CheckInfo& check, const Target& target,
                     const Settings& settings) {
  const auto start = std::chrono::steady_clock::now();
  Findings findings;
  check.run(target, settings, findings);
  CheckResult result = findings.Result(check.id);
  // The time is taken before the library copies are removed, so the clean-up does not count
  // towards the check. The steady clock is used because it is not moved by changes to the system
  // time.
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // Comes after the run, when the trials, which are local to the check functions, have been
  // destroyed and no longer use their copies.
  RemoveLibraryCopies();
  return result;
}

}  // namespace validate
