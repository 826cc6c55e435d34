// What every fuzz target shares: a scratch folder for the process, a fresh
// stand-in host for each input with the real plug-ins from the build's
// modules folder, and the checks that follow every input.
//
// A failed check prints why and aborts, which libFuzzer reports as a crash
// and the replay as a failed test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "standin/host.h"

namespace fuzzing {

namespace fs = std::filesystem;

// Made once per process under the system's temporary folder and removed at
// exit:
//   aircraft/  a copy of the sample aircraft (bitmaps, sounds, part list),
//              the stream folder of every host;
//   inputs/    where a target writes the input it hands the host;
//   work/      the working directory, with the data/ folder plug-ins write
//              into.
class Scratch {
 public:
  static Scratch& Get();

  const fs::path& Aircraft() const { return aircraft_; }
  const fs::path& Inputs() const { return inputs_; }
  const fs::path& Work() const { return work_; }

  // Writes bytes to a file below inputs/, making its folders.
  fs::path WriteInput(const std::string& relative, const uint8_t* data,
                      size_t size) const;

 private:
  Scratch();
  fs::path root_, aircraft_, inputs_, work_;
};

// A fresh host working in the scratch folder. Nothing that a plug-in or the
// host writes may land outside work/data/, and the scratch tree's other
// files must be as they were when the host was made.
class FuzzHost {
 public:
  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  standin::StandInHost& operator*() { return host_; }
  standin::StandInHost* operator->() { return &host_; }

  // Loads a plug-in; aborts when it does not load.
  standin::LoadedPlugin& Load(const std::string& name);

  // After the input: no host error other than those `acceptable` takes (a
  // clear report about the input itself), no host memory, no live world
  // object, no file written or removed outside work/data/. Aborts otherwise.
  void Check(const std::function<bool(const standin::Report&)>& acceptable =
                 {});

 private:
  std::string TreeOutsideData() const;

  std::string treeBefore_;
  standin::StandInHost host_;
};

// Accepts the host's clear reports about the input: those of the kinds
// given (a fault of the definition, of a file a plug-in reads, ...).
std::function<bool(const standin::Report&)> ReportsOfKind(
    std::initializer_list<standin::ReportKind> kinds);

// Prints the reason and aborts.
[[noreturn]] void Fail(const std::string& why);

}  // namespace fuzzing
