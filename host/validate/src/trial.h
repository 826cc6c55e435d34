// One life of the plug-in under validation: a fresh copy of its library,
// loaded into a fresh stand-in host, driven step by step. Every step is a
// named call into the plug-in, so that what the host notes (errors, memory
// taken) can be placed.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "abi/service_table.h"
#include "standin/host.h"
#include "validate/catalogue.h"

namespace standin::validate {

// A host error noted during a step.
struct StepError {
  enum Kind { kUnprovidedSlot, kBadFree, kOther };
  Kind kind;
  std::string step;
  std::string text;
  standin::ReportKind report;  // as the host noted it
  std::string call;            // the plug-in's call it came in, "" for none
};

// How "getd" queries nobody holds a datum for are treated.
enum class Queries {
  // Answered with a value that reads nonzero as an integer and as a double.
  kAnswered,
  // Left alone, value field untouched, as a host does for unknown datums.
  kUnanswered,
};

class Trial {
 public:
  Trial(const Target& target, const Settings& settings,
        Queries queries = Queries::kAnswered);
  ~Trial();
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;

  // Loads a fresh copy of the library (a file of its own, so that it starts
  // from its load state whatever ran before). False with *why when the
  // library does not load or lacks an export.
  bool Load(std::string* why);
  // Loads the same copy again after Unload, in a new host.
  bool Reload(std::string* why);
  // DLLKill is not called: the library goes as it is.
  void Unload();

  standin::StandInHost& Host() { return *host_; }
  standin::LoadedPlugin& Plugin() { return *plugin_; }
  const Target& GetTarget() const { return target_; }

  // DLLInitPrivate with the host's table (or `table`) and the number.
  int InitPrivate(int reference, FunctionWord* table = nullptr);
  // DLLInit with a callback record whose words all hold marks and an
  // identification record filled with 0xCC.
  int Init();
  // InitPrivate(1) and Init; false with *why when DLLInit does not return 1.
  bool Start(std::string* why);

  bool Implements(CallbackIndex word) const;
  // The pair the plug-in registered, if it registered one.
  bool Registered(Tag* family, Tag* type) const;

  void CreateObjects(int count);
  const std::vector<HostObject*>& Objects() const { return objects_; }
  void ResetObjects();
  // Time slices of every object and the library, `count` frames of
  // `seconds`.
  void Slices(int count, float seconds);
  void ObjectSlices(int count, float seconds);
  void LibrarySlices(int count, float seconds);
  void DestroyObjects();
  void Kill();
  // Start, two objects, reset, frames of 0.05 s, destroy, DLLKill.
  bool LifeCycle(std::string* why, int frames = 10);

  // Runs body as the named step: errors the host notes are kept with the
  // step's name, and a crash report names it.
  template <typename Body>
  void Step(const char* name, Body body) {
    SetStep(name);
    body();
    EndStep();
  }

  const std::vector<StepError>& Errors() const { return errors_; }
  std::vector<StepError> ErrorsOf(StepError::Kind kind) const;
  // Host memory blocks the plug-in still holds.
  std::vector<standin::LiveBlock> HeldBlocks() const;
  // Undone by Unload: the numbers of the host that ran the last life.
  size_t AllocationCount() const;

 private:
  void SetStep(const char* name);
  void EndStep();
  void NewHost();
  bool OpenCopy(std::string* why);

  Target target_;
  Settings settings_;
  Queries queries_;
  std::string copyName_;
  std::string folder_;
  std::unique_ptr<standin::StandInHost> host_;
  standin::LoadedPlugin* plugin_ = nullptr;
  std::vector<HostObject*> objects_;
  std::vector<StepError> errors_;
  const char* step_ = "";
  size_t reportsSeen_ = 0;
  size_t callsSeen_ = 0;
};

// Removes the library copies made so far (after every trial has unloaded).
void RemoveLibraryCopies();

// The files plug-ins named (streams, bitmaps, sounds) that the data folder
// lacks, as they named them, since the last call; each once.
std::vector<std::string> TakeMissingFiles();

}  // namespace standin::validate
