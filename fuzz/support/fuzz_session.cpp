#include "fuzz_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "support/dynamic_library.h"

namespace fuzzing {

namespace {

// The host memory the plug-ins may hold together under fuzzing. A count
// from the input makes them loop over as many entries as they get memory
// for: a smaller grant than the usual keeps each input within the time
// limit, and larger counts take the refusal paths.
constexpr size_t kFuzzHostMemory = size_t{4} << 20;

void RemoveScratch();
fs::path scratchRoot;

void RemoveScratch() {
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(ignored), ignored);
  if (!scratchRoot.empty()) fs::remove_all(scratchRoot, ignored);
}

// Every entry below root except those below work/data/, with file sizes.
void ListTree(const fs::path& root, std::vector<std::string>* lines) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative =
        fs::relative(entry.path(), root).generic_string();
    if (relative.rfind("work/data/", 0) == 0) continue;
    std::error_code ignored;
    const auto size = entry.is_regular_file() ? entry.file_size(ignored) : 0;
    lines->push_back(relative + " " + std::to_string(size));
  }
}

}  // namespace

void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

std::function<bool(const standin::Report&)> ReportsOfKind(
    std::initializer_list<standin::ReportKind> kinds) {
  return [accepted = std::vector<standin::ReportKind>(kinds)](
             const standin::Report& report) {
    return std::find(accepted.begin(), accepted.end(), report.kind) !=
           accepted.end();
  };
}

Scratch& Scratch::Get() {
  static Scratch scratch;
  return scratch;
}

Scratch::Scratch() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("kx9-fuzz-" + std::to_string(random()));
    if (fs::create_directory(candidate)) root_ = candidate;
  }
  if (root_.empty()) Fail("no scratch folder");
  scratchRoot = root_;
  std::atexit(RemoveScratch);

  aircraft_ = root_ / "aircraft";
  inputs_ = root_ / "inputs";
  work_ = root_ / "work";
  fs::copy(fs::path(KX9_SOURCE_DIR) / "aircraft" / "kx9", aircraft_,
           fs::copy_options::recursive);
  fs::remove_all(aircraft_ / "data");
  fs::create_directories(inputs_);
  fs::create_directories(work_ / "data");
  fs::current_path(work_);
}

fs::path Scratch::WriteInput(const std::string& relative, const uint8_t* data,
                             size_t size) const {
  const fs::path path = inputs_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  if (!file) Fail("cannot write " + path.string());
  return path;
}

FuzzHost::FuzzHost()
    : treeBefore_((Scratch::Get(), TreeOutsideData())),
      host_(standin::ExecutableFolder() + "/modules") {
  host_.SetStreamFolder(Scratch::Get().Aircraft().string());
  // No target reads the call log, and a count from the input can make a
  // plug-in call millions of times.
  host_.SetRecordingCalls(false);
  host_.Memory().SetMostHeld(kFuzzHostMemory);
}

FuzzHost::~FuzzHost() {
  // What the plug-ins left in data/ goes, so that inputs stay independent.
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator(Scratch::Get().Work() / "data", ignored)) {
    fs::remove_all(entry.path(), ignored);
  }
}

standin::LoadedPlugin& FuzzHost::Load(const std::string& name) {
  standin::LoadedPlugin* plugin = host_.Load(name);
  if (!plugin) {
    Fail("cannot load " + host_.ModulePath(name) + ": " +
         (host_.Errors().empty() ? "" : host_.Errors().front()));
  }
  return *plugin;
}

std::string FuzzHost::TreeOutsideData() const {
  std::vector<std::string> lines;
  ListTree(scratchRoot, &lines);
  std::sort(lines.begin(), lines.end());
  std::string tree;
  for (const std::string& line : lines) tree += line + "\n";
  return tree;
}

void FuzzHost::Check(
    const std::function<bool(const standin::Report&)>& acceptable) {
  for (const standin::Report& report : host_.Reports()) {
    if (report.severity != standin::Severity::kError) continue;
    if (!acceptable || !acceptable(report)) {
      Fail("host error: " + standin::PlacedText(report));
    }
  }
  if (host_.Memory().LiveBlocks() != 0) {
    Fail(std::to_string(host_.Memory().LiveBlocks()) +
         " host memory block(s) still held");
  }
  if (host_.World().LiveCount() != 0) {
    Fail(std::to_string(host_.World().LiveCount()) +
         " world object(s) still live");
  }
  if (!host_.Panel().Bitmaps().empty()) Fail("a bitmap was never freed");
  const std::string tree = TreeOutsideData();
  if (tree != treeBefore_) {
    Fail("files outside data/ changed; before:\n" + treeBefore_ + "after:\n" +
         tree);
  }
}

}  // namespace fuzzing
