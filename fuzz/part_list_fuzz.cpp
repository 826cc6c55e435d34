// The part list: the input is keyanim's list file. The plug-in reads it in
// DLLInit, keys move its parts through time slices with sounds, a reset
// stops them, and a second DLLInit after DLLKill (without unloading) reads
// it once more.
#include "support/fuzz_session.h"
#include "support/plugin_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  // The sample's sounds beside the list, so that its sound names resolve.
  static const bool soundsCopied = [] {
    fs::create_directories(Scratch::Get().Inputs() / "list");
    fs::copy(Scratch::Get().Aircraft() / "sound",
             Scratch::Get().Inputs() / "list" / "sound",
             fs::copy_options::recursive);
    return true;
  }();
  (void)soundsCopied;
  const fs::path list =
      Scratch::Get().WriteInput("list/modules/pc/KeyMoves.txt", data, size);
  FuzzHost host;
  host->SetStreamFolder((Scratch::Get().Inputs() / "list").string());
  host->SetUserAircraftName(kSampleAircraftName);
  standin::LoadedPlugin& keyanim = host.Load("keyanim");
  DriveKeys(*host, keyanim);
  host->Kill(keyanim);
  host->Init(keyanim);
  DriveKeys(*host, keyanim);
  host->Kill(keyanim);
  // The file's faults, and a count asking for more memory than the host
  // grants.
  host.Check(ReportsOfKind(
      {standin::ReportKind::kPluginFile, standin::ReportKind::kMemoryRefused}));
  return 0;
}
