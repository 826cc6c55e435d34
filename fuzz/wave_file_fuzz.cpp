// Sound files: the input is the WAV file of a keyanim part. Every press
// loads it and plays it for the length its headers give; a file the host
// cannot read plays for 1 second with a warning.
#include <string>

#include "support/fuzz_session.h"
#include "support/plugin_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzing;
  const Scratch& scratch = Scratch::Get();
  const std::string list =
      "<numP> 2 <Part>\n"
      "\"KX9 Kestrel\" 67 canopy \"0,0\" \"0.05,0,0\" \"0,0,0\" fuzz.wav\n"
      "\"KX9 Kestrel\" 71 gear \"0,2\" \"0,0,0\" \"0,0,0\" fuzz.wav\n";
  scratch.WriteInput("sound/modules/pc/KeyMoves.txt",
                     reinterpret_cast<const uint8_t*>(list.data()),
                     list.size());
  const fs::path sound = scratch.WriteInput("sound/fuzz.wav", data, size);

  FuzzHost host;
  host->SetStreamFolder(sound.parent_path().string());
  host->SetUserAircraftName(kSampleAircraftName);
  standin::LoadedPlugin& keyanim = host.Load("keyanim");
  DriveKeys(*host, keyanim);
  host->Kill(keyanim);
  host.Check();
  return 0;
}
