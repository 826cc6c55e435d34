// Start-up: the exports, what they return, DLLInit and what it registers.
#include <cstring>
#include <string>
#include <utility>

#include "check_support.h"
#include "check_topics.h"
#include "support/dynamic_library.h"
#include "standin/tag_text.h"

namespace standin::validate {

namespace {

using standin::TagText;

// Checks a plug-in's start-up from the outside in: its exports, the version and reference number
// it returns, DLLInit, the identification it fills in and the type it registers. CheckExports
// opens the library by itself and looks up the names in this array. The other checks drive a
// Trial, either stepping through InitPrivate and Init themselves or letting Started bring the
// plug-in up. StartUpChecks hands them out as a list, and checks in this and other topics refer to
// them by their name strings.
constexpr const char* kExportNames[] = {"DLLInitPrivate", "DLLInit",
                                        "DLLGetSDKVersion",
                                        "DLLGetReferenceNumber", "DLLKill"};

void CheckExports(const Target& target, const Settings&, Findings& findings) {
  standin::DynamicLibrary library;
  std::string why;
  // A library that does not load is a failure here, while the checks below that call Load
  // themselves treat it as not applicable, so they do not repeat the same finding.
  if (!library.Open(target.path, &why)) {
    findings.Fail("does not load: " + why);
    return;
  }
  for (const char* name : kExportNames) {
    // Each missing name gives its own finding, so a single run shows the full list.
    if (!library.Symbol(name))
      findings.Fail("does not export " + std::string(name));
  }
}

const CheckInfo kExportsCheck = {
    "exports",
    "the library loads and exports DLLInitPrivate, DLLInit, "
    "DLLGetSDKVersion, DLLGetReferenceNumber and DLLKill by plain name",
    {},
    &CheckExports};

void CheckSdkVersion(const Target& target, const Settings& settings,
                     Findings& findings) {
  Trial trial(target, settings);
  std::string why;
  if (!trial.Load(&why)) return findings.NotApplicable(why);
  auto version = [&] {
    // If the step ends without the call returning a value, the 0 stays and is reported as a wrong
    // version.
    int result = 0;
    trial.Step("DLLGetSDKVersion",
               [&] { result = trial.Plugin().sdkVersion(); });
    return result;
  };
  // This call must come before InitPrivate, since it tests that the version is available from a
  // library that is loaded but not yet started.
  const int before = version();
  // The results of both start-up calls are ignored here; the reference-number and init checks
  // judge them.
  trial.InitPrivate(1);
  trial.Init();
  const int after = version();
  // The first pair is written with its type so that the braced list has an element type; the
  // second is converted to it.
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

const CheckInfo kSdkVersionCheck = {
    "sdk-version",
    "DLLGetSDKVersion returns 200, before and after start-up",
    {"exports"},
    &CheckSdkVersion};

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
  // A wrong value is recorded and the sequence goes on, so one run can report several of the five
  // steps.
  auto expect = [&](const char* what, int got, int wanted) {
    if (got != wanted) {
      findings.Fail(std::string(what) + " gave " + std::to_string(got) +
                    ", not " + std::to_string(wanted));
    }
  };
  // The order of these five lines is the test itself, as each one depends on the number the
  // plug-in stored before it.
  expect("DLLGetReferenceNumber before DLLInitPrivate", stored(), 0);
  expect("DLLInitPrivate(table, 4242)", trial.InitPrivate(4242), 4242);
  expect("DLLGetReferenceNumber after DLLInitPrivate(4242)", stored(), 4242);
  // A plug-in that keeps the first number it was given still answers 4242 and fails here or on the
  // next line.
  expect("a second DLLInitPrivate(table, 77)", trial.InitPrivate(77), 77);
  expect("DLLGetReferenceNumber after the second DLLInitPrivate", stored(), 77);
}

const CheckInfo kReferenceNumberCheck = {
    "reference-number",
    "DLLGetReferenceNumber is 0 before DLLInitPrivate, then the number "
    "DLLInitPrivate received and returned; a second one replaces it",
    {"exports"},
    &CheckReferenceNumber};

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
  // The callback array is longer than the part the plug-in may fill. With 18 words passed, 0 to 17
  // are its own, and a write to word 18 shows as a difference from the copy taken when the array
  // was handed over.
  for (int word = kCallbackWords; word < standin::kHostCallbackWords; ++word) {
    if (plugin.callbacks[word] != plugin.callbacksAsPassed[word]) {
      findings.Fail("DLLInit wrote callback word " + std::to_string(word) +
                    ", past the " + std::to_string(kCallbackWords) +
                    " words the host passes");
    }
  }
  FailEach(findings, trial.ErrorsOf(StepError::kOther));
}

// The object-memory, kill-memory, foreign-tags, identification, registration and time-slices
// checks list this one by its string "init", so renaming it means changing their lists too.
const CheckInfo kInitCheck = {
    "init",
    "DLLInit returns 1, writes no callback word past the 18 the host "
    "passes, and start-up gives no host error",
    {"exports"},
    &CheckInit};

void CheckIdentification(const Target& target, const Settings& settings,
                         Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  const PluginInfo& info = trial.Plugin().info;
  // These pointers carry no length, so the field size of 128 has to be given again in the search
  // below.
  const std::pair<const char*, const char*> texts[] = {
      {"name", info.name},
      {"maker", info.maker},
      {"author", info.author},
      {"release", info.release},
      {"contact", info.contact}};
  for (const auto& [field, text] : texts) {
    // The search stops at 128 bytes, so an unterminated text is not read past its field. 127
    // characters and a terminator pass; 128 characters without one fail.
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

const CheckInfo kIdentificationCheck = {
    "identification",
    "the five identification texts end within their 128-byte fields; "
    "the version is 100",
    {"init"},
    &CheckIdentification};

void CheckRegistration(const Target& target, const Settings& settings,
                       Findings& findings) {
  Trial trial(target, settings);
  if (!Started(trial, findings)) return;
  standin::StandInHost& host = trial.Host();
  std::vector<std::string> afterRegistering;
  int registrations = 0;
  // The calls are walked in the order they were made. For A, RegisterObjectType, B only B is
  // collected, and a second registration raises the count without being listed as a late call.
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
  for (const StepError& error : trial.ErrorsOf(StepError::kOther)) {
    // Only errors about the registration itself are taken here; the init check reports every
    // kOther error of its own start-up.
    if (error.report == standin::ReportKind::kTypeRegistration) {
      findings.Fail(error.text);
    }
  }
  Tag family = 0, type = 0;
  // Having neither a type nor an ObjectCreate is fine and passes the tests below; having one
  // without the other is reported in either direction.
  const bool registered = trial.Registered(&family, &type);
  const bool creates = trial.Implements(kObjectCreate);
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
  // An object is made only after the call log has been read, because the services called while
  // creating it would otherwise look like calls made by DLLInit after registering.
  if (registered && creates) {
    trial.CreateObjects(1);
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

const CheckInfo kRegistrationCheck = {
    "registration",
    "at most one \"subs\" or \"gage\" type, registered last in DLLInit "
    "with the type list as given; ObjectCreate and ObjectDestroy exist "
    "exactly when a type does, and ObjectCreate makes its objects",
    {"init"},
    &CheckRegistration};

}  // namespace

std::vector<CheckInfo> StartUpChecks() {
  return {kExportsCheck, kSdkVersionCheck,     kReferenceNumberCheck,
          kInitCheck,    kIdentificationCheck, kRegistrationCheck};
}

}  // namespace standin::validate
