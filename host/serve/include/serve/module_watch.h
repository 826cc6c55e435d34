// Watches the plug-ins' files in the modules folder while a live session
// runs, so that a plug-in rebuilt there can be put in place of the running
// one (AircraftRun::ReloadPlugin).
//
// A rebuilt file is taken once it has stayed the same for one look (a
// linker still writing it has not), and is loaded from a copy in a scratch
// folder of the system's temporary folder: a library is found by its path,
// and the copy is never written while loaded. The scratch folder goes with
// the watch. The session loads every plug-in from such a copy from the
// start, so the author's files are only ever read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/regular_file.h"

namespace standin::serve {

class ModuleWatch {
 public:
  ModuleWatch() = default;
  ~ModuleWatch();
  ModuleWatch(const ModuleWatch&) = delete;
  ModuleWatch& operator=(const ModuleWatch&) = delete;

  // The plug-ins to watch, by module name, and the files they were loaded
  // from, as they are now.
  void Watch(const std::map<std::string, std::string>& files);
  // The plug-ins whose files changed since they were loaded, or since the
  // last change taken, and have stayed as they are since the last look.
  std::vector<std::string> Changed();
  // A copy of the plug-in's file as it is now, to load: its path, or "" with
  // *why.
  std::string CopyToLoad(const std::string& moduleName, std::string* why);
  // The same for any module's file, watched or not: the session's first
  // load goes through here too (StandInHost::LoadFromCopies).
  std::string CopyToLoad(const std::string& moduleName, const std::string& path,
                         std::string* why);
  // Removes the copies now, while they may still be loaded (the program is
  // about to end without unloading them).
  void RemoveCopies();

 private:
  using Stamp = FileStamp;
  struct Watched {
    std::string path;
    Stamp loaded;  // of the build running
    Stamp seen;    // at the last look
  };
  static Stamp StampOf(const std::string& path);

  std::map<std::string, Watched> watched_;
  std::string scratch_;  // made on the first copy
  int copies_ = 0;
};

}  // namespace standin::serve
