#include "trial.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "crash_guard.h"
#include "support/dynamic_library.h"

namespace standin::validate {

namespace fs = std::filesystem;

namespace {

// Never reset, so that each Load in this process gets a file name of its own.
int copiesMade = 0;
std::vector<std::string> missingFiles;

// A file the plug-in names relative to its aircraft's folder, when the data
// folder lacks it: the most likely reason a plug-in fails to start.
void NoteIfMissing(const std::string& name, const std::string& path) {
  std::error_code failure;
  // Looks at the entry itself without following a link, so a link with a lost target still counts
  // as present.
  if (fs::exists(fs::symlink_status(path, failure))) return;
  if (std::find(missingFiles.begin(), missingFiles.end(), name) ==
      missingFiles.end()) {
    missingFiles.push_back(name);
  }
}

// Worked out anew from the working directory at each call; RemoveLibraryCopies finds the copies
// only if that directory has not changed.
fs::path CopyFolder() { return fs::current_path() / "libraries"; }

// A "getd" nobody holds a datum for is answered with this double: its
// first four bytes read 1 as an integer, all eight about 1.0 as a double.
constexpr uint64_t kAnswerBits = 0x3FF0000000000001ull;

// The host's own entry, saved by NewHost before it puts AnsweringSend in its place. A plain
// function in the service table has no Trial to ask, hence the global; it belongs to the host made
// last.
SendDataMessageFn hostSend = nullptr;

int AnsweringSend(DataMessage* message) {
  // The host goes first, so a datum that somebody holds keeps its real answer; other message kinds
  // pass through unchanged.
  const int answered = hostSend(message);
  if (answered || message->id != tags::kGetData) return answered;
  double value;
  std::memcpy(&value, &kAnswerBits, sizeof value);
  WriteRealValue(*message, value);
  return 1;
}

// A recognisable value that differs for each word: word 3 gives 0x7E57000C. Implements compares
// against it, so it is a mark and not an address to call.
FunctionWord Mark(int word) {
  return reinterpret_cast<FunctionWord>(static_cast<uintptr_t>(0x7E570000u) +
                                        static_cast<uintptr_t>(word) * 4);
}

StepError::Kind KindOf(standin::ReportKind kind) {
  switch (kind) {
    case standin::ReportKind::kUnprovidedSlot:
      return StepError::kUnprovidedSlot;
    case standin::ReportKind::kBadFree:
      return StepError::kBadFree;
    default:
      return StepError::kOther;
  }
}

}  // namespace

Trial::Trial(const Target& target, const Settings& settings, Queries queries)
    : target_(target), settings_(settings), queries_(queries) {}

Trial::~Trial() { Unload(); }

void Trial::NewHost() {
  // Ends the old host before the new one is built; the assignment alone would have both alive for
  // a moment.
  host_.reset();
  host_ = std::make_unique<standin::StandInHost>(folder_);
  host_->SetStreamFolder(settings_.dataFolder);
  host_->Panel().SetFolder(settings_.dataFolder);
  auto& send = host_->Services()[slots::kSendDataMessage];
  hostSend = reinterpret_cast<SendDataMessageFn>(send);
  if (queries_ == Queries::kAnswered) {
    send = reinterpret_cast<FunctionWord>(&AnsweringSend);
  }
  // A new host starts its lists of reports and calls afresh, so the read positions go back to the
  // start with it.
  reportsSeen_ = 0;
  callsSeen_ = 0;
}

bool Trial::OpenCopy(std::string* why) {
  NewHost();
  plugin_ = host_->Open(copyName_);
  if (!plugin_) {
    *why = host_->Errors().empty() ? "cannot load " + target_.path
                                   : host_->Errors().front();
    // The copy's name means nothing to the user.
    for (size_t at; (at = why->find(copyName_)) != std::string::npos;) {
      // Turns "gear-3" back into "gear". The target's name is always shorter than the copy's, so
      // the text shrinks with each round and the loop ends.
      why->replace(at, copyName_.size(), target_.name);
    }
    return false;
  }
  // The host tags memory blocks with this name, and HeldBlocks compares it with the target's.
  plugin_->name = target_.name;
  return true;
}

bool Trial::Load(std::string* why) {
  Unload();
  std::error_code failure;
  // The result is not checked here: without the folder, the copy below fails and its message is
  // reported.
  fs::create_directories(CopyFolder(), failure);
  folder_ = CopyFolder().string();
  copyName_ = target_.name + "-" + std::to_string(++copiesMade);
  const fs::path copy = CopyFolder() / (copyName_ + standin::PluginSuffix());
  fs::copy_file(target_.path, copy, fs::copy_options::overwrite_existing,
                failure);
  if (failure) {
    *why = "cannot copy " + target_.path + ": " + failure.message();
    return false;
  }
  return OpenCopy(why);
}

// Relies on the folder and copy name that an earlier Load has set, and makes no new file, so
// whatever the library keeps in its own file is still there.
bool Trial::Reload(std::string* why) {
  Unload();
  return OpenCopy(why);
}

void Trial::Unload() {
  // These are plain pointers obtained from the host, so they are dropped before it goes.
  objects_.clear();
  plugin_ = nullptr;
  host_.reset();
}

void Trial::SetStep(const char* name) {
  step_ = name;
  SetCurrentCall(name);
}

// Goes on from where the last step stopped reading, so each call and report is handled once and an
// error is filed under the step in which it came.
void Trial::EndStep() {
  const auto& calls = host_->Calls();
  for (; callsSeen_ < calls.size(); ++callsSeen_) {
    const standin::ServiceCall& call = calls[callsSeen_];
    const std::string* name = call.Arg<std::string>(0);
    if (!name || name->empty()) continue;
    if (call.slot == slots::kOpenStream || call.slot == slots::kLoadSound) {
      // Streams and sounds are looked up by another rule than bitmaps, so each name is resolved by
      // the host function that fits its call.
      NoteIfMissing(*name, host_->ResolvePath(*name));
    } else if (call.slot == slots::kLoadBitmap) {
      NoteIfMissing(*name, host_->BitmapPath(*name));
    }
  }
  const auto& noted = host_->Reports();
  for (; reportsSeen_ < noted.size(); ++reportsSeen_) {
    const standin::Report& report = noted[reportsSeen_];
    if (report.severity != standin::Severity::kError) continue;
    errors_.push_back({KindOf(report.kind), step_, standin::PlacedText(report),
                       report.kind, report.call});
  }
  // A crash between two steps is then not blamed on the call that has already returned.
  SetCurrentCall("the validator");
}

int Trial::InitPrivate(int reference, FunctionWord* table) {
  int result = 0;
  plugin_->assignedReference = reference;
  FunctionWord* handed = table ? table : host_->Services().data();
  Step("DLLInitPrivate", [&] {
    host_->CallAs(*plugin_, "DLLInitPrivate",
                  [&] { result = plugin_->initPrivate(handed, reference); });
  });
  return result;
}

int Trial::Init() {
  standin::LoadedPlugin& plugin = *plugin_;
  // Both arrays start out equal; the plug-in gets only the first to write to, and a word that
  // differs afterwards is one it has filled in.
  for (int word = 0; word < standin::kHostCallbackWords; ++word) {
    plugin.callbacksAsPassed[word] = Mark(word);
  }
  plugin.callbacks = plugin.callbacksAsPassed;
  // Bytes that the plug-in leaves alone stay 0xCC, which tells an unwritten field from one set to
  // zero.
  std::memset(&plugin.info, 0xCC, sizeof plugin.info);
  int result = 0;
  Step("DLLInit", [&] {
    host_->CallAs(plugin, "DLLInit", [&] {
      result = plugin.init(plugin.callbacks.data(), &plugin.info, &plugin);
    });
  });
  // Set whatever DLLInit returned; Start is where the result is judged.
  plugin.initialised = true;
  return result;
}

bool Trial::Start(std::string* why) {
  InitPrivate(1);
  const int result = Init();
  if (result != 1) {
    *why = "DLLInit returned " + std::to_string(result);
    return false;
  }
  return true;
}

// Meaningful only after Init, which lays out the marks that this compares.
bool Trial::Implements(CallbackIndex word) const {
  return plugin_->callbacks[word] != plugin_->callbacksAsPassed[word];
}

bool Trial::Registered(Tag* family, Tag* type) const {
  for (const auto& [pair, plugin] : host_->Registrations()) {
    if (plugin == plugin_) {
      *family = pair.first;
      *type = pair.second;
      return true;
    }
  }
  return false;
}

// Does nothing when the plug-in registered no pair or has no ObjectCreate. Objects that the host
// fails to create are left out, so fewer than count may be held.
void Trial::CreateObjects(int count) {
  Tag family = 0, type = 0;
  if (!Registered(&family, &type) || !Implements(kObjectCreate)) return;
  for (int i = 0; i < count; ++i) {
    HostObject* object = nullptr;
    Step("ObjectCreate", [&] { object = host_->CreateObject(family, type); });
    if (object) objects_.push_back(object);
  }
}

void Trial::ResetObjects() {
  for (HostObject* object : objects_) {
    Step("ObjectReset", [&] { host_->ResetObject(object); });
  }
}

void Trial::ObjectSlices(int count, float seconds) {
  for (int frame = 0; frame < count; ++frame) {
    for (HostObject* object : objects_) {
      Step("ObjectTimeSlice", [&] { host_->TimeSlice(object, seconds); });
    }
  }
}

void Trial::LibrarySlices(int count, float seconds) {
  if (!Implements(kDllTimeSlice)) return;
  for (int frame = 0; frame < count; ++frame) {
    Step("DllTimeSlice", [&] { host_->DllTimeSlice(*plugin_, seconds); });
  }
}

// One frame at a time, so that objects and library take turns; passing count on would run all
// object frames before the first library frame.
void Trial::Slices(int count, float seconds) {
  for (int frame = 0; frame < count; ++frame) {
    ObjectSlices(1, seconds);
    LibrarySlices(1, seconds);
  }
}

// Goes from the newest object to the oldest, and takes each off the list first so that no pointer
// to a destroyed object stays behind.
void Trial::DestroyObjects() {
  while (!objects_.empty()) {
    HostObject* object = objects_.back();
    objects_.pop_back();
    Step("ObjectDestroy", [&] { host_->DestroyObject(object); });
  }
}

void Trial::Kill() {
  Step("DLLKill", [&] { host_->Kill(*plugin_); });
}

// True means that the life ran to its end, not that it was free of errors; those are in Errors().
// When Start fails, the rest is left out, DLLKill included.
bool Trial::LifeCycle(std::string* why, int frames) {
  if (!Start(why)) return false;
  CreateObjects(2);
  ResetObjects();
  if (Implements(kDllReset)) {
    Step("DllReset", [&] { host_->DllReset(*plugin_); });
  }
  // With the default of 10 frames this is half a second of simulated time.
  Slices(frames, 0.05f);
  DestroyObjects();
  Kill();
  return true;
}

std::vector<StepError> Trial::ErrorsOf(StepError::Kind kind) const {
  std::vector<StepError> found;
  for (const StepError& error : errors_) {
    if (error.kind == kind) found.push_back(error);
  }
  return found;
}

std::vector<standin::LiveBlock> Trial::HeldBlocks() const {
  std::vector<standin::LiveBlock> held;
  for (const standin::LiveBlock& block : host_->Memory().LiveBlockList()) {
    if (block.origin.plugin == target_.name) held.push_back(block);
  }
  return held;
}

size_t Trial::AllocationCount() const {
  return host_->Memory().AllocationCount();
}

std::vector<std::string> TakeMissingFiles() {
  std::vector<std::string> taken;
  // The swap leaves the shared list empty, so a file can be named again after this call.
  taken.swap(missingFiles);
  return taken;
}

void RemoveLibraryCopies() {
  std::error_code ignored;
  // The overload with an error code does not throw, so a copy that cannot be deleted does not stop
  // the caller.
  fs::remove_all(CopyFolder(), ignored);
}

}  // namespace standin::validate
