#include "standin/plugin_runtime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "standin/host.h"
#include "support/regular_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <windows.h>

#include <cstring>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace standin {

std::int64_t WallClockNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t CalendarClock::Now(double simulatedSeconds) const {
  if (real_) return WallClockNow();
  return start_ + static_cast<std::int64_t>(std::floor(simulatedSeconds));
}

namespace {

// Outside any host (a test's set-up, say) the plug-ins get what the C
// runtime would give them.
std::time_t HostTime(std::time_t* out) {
  const std::time_t now = static_cast<std::time_t>(
      StandInHost::HasCurrent() ? StandInHost::Current().Clock().Now(
                                      StandInHost::Current().SimulatedTime())
                                : WallClockNow());
  if (out) *out = now;
  return now;
}

CrtRandom outsideAnyHost;

CrtRandom& Generator() {
  return StandInHost::HasCurrent() ? StandInHost::Current().Random()
                                   : outsideAnyHost;
}

int HostRand() { return Generator().Next(); }
void HostSrand(unsigned seed) { Generator().Seed(seed); }

// How an fopen mode opens: r, w or a, then + for both ways, x for a new
// file; nullopt for a mode the C runtime refuses.
std::optional<FileOpening> OpeningOf(const char* mode) {
  if (!mode) return std::nullopt;
  FileOpening how;
  switch (mode[0]) {
    case 'r':
      break;
    case 'w':
      how.read = false;
      how.write = how.create = how.truncate = true;
      break;
    case 'a':
      how.read = false;
      how.write = how.create = how.append = true;
      break;
    default:
      return std::nullopt;
  }
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+') how.read = how.write = true;
    if (*c == 'x' && how.create) how.exclusive = true;
  }
  return how;
}

// A plug-in's files are the aircraft's, in its data/ folder: each opens
// only as a regular file (or a new one), never through a link and never
// blocked by a pipe. A refusal is the host's error naming the file; for the
// plug-in it is an ordinary failed open.
NativeFile OpenPluginFile(const char* path, const FileOpening& how) {
  if (StandInHost::HasCurrent() &&
      StandInHost::Current().PluginFilesRefused()) {
    return kNoFile;
  }
  std::string why;
  OpenFailure failure;
  const NativeFile file = OpenRegularFile(path, how, &why, &failure);
  if (file == kNoFile && failure == OpenFailure::kRefused &&
      StandInHost::HasCurrent()) {
    StandInHost::Current().ReportError(
        ReportKind::kPluginFile, std::string("fopen: cannot ") +
                                     (how.write ? "write " : "read ") + path +
                                     ": it " + why);
  }
  return file;
}

}  // namespace

#if defined(_WIN32)

namespace {

// Rewrites one entry of a loaded module's import address table; false when
// the module does not import the function from that library.
bool PatchImport(HMODULE module, const char* library, const char* function,
                 void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  auto* descriptor =
      reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; descriptor->Name; ++descriptor) {
    if (_stricmp(reinterpret_cast<char*>(base + descriptor->Name), library)) {
      continue;
    }
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + descriptor->OriginalFirstThunk);
    auto* addresses =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), function)) {
        continue;
      }
      DWORD oldProtection;
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function,
                     PAGE_READWRITE, &oldProtection);
      addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function,
                     oldProtection, &oldProtection);
      return true;
    }
  }
  return false;
}

// The C runtime the plug-ins import, for a stream of its own: the host's
// runtime may be another, whose FILE a plug-in cannot use.
struct PluginRuntime {
  using OpenHandle = int(__cdecl*)(intptr_t, int);
  using OpenStream = FILE*(__cdecl*)(int, const char*);
  using Close = int(__cdecl*)(int);
  OpenHandle openHandle = nullptr;
  OpenStream openStream = nullptr;
  Close close = nullptr;
};

const PluginRuntime& Msvcrt() {
  static const PluginRuntime runtime = [] {
    PluginRuntime found;
    HMODULE module = GetModuleHandleA("msvcrt.dll");
    if (!module) module = LoadLibraryA("msvcrt.dll");
    if (!module) return found;
    found.openHandle = reinterpret_cast<PluginRuntime::OpenHandle>(
        reinterpret_cast<void*>(GetProcAddress(module, "_open_osfhandle")));
    found.openStream = reinterpret_cast<PluginRuntime::OpenStream>(
        reinterpret_cast<void*>(GetProcAddress(module, "_fdopen")));
    found.close = reinterpret_cast<PluginRuntime::Close>(
        reinterpret_cast<void*>(GetProcAddress(module, "_close")));
    return found;
  }();
  return runtime;
}

FILE* __cdecl HostFopen(const char* path, const char* mode) {
  const std::optional<FileOpening> how = OpeningOf(mode);
  const PluginRuntime& runtime = Msvcrt();
  if (!path || !how || !runtime.openHandle || !runtime.openStream) {
    return nullptr;
  }
  const NativeFile file = OpenPluginFile(path, *how);
  if (file == kNoFile) return nullptr;
  int flags = how->read && !how->write ? _O_RDONLY : 0;
  if (how->append) flags |= _O_APPEND;
  if (!std::strchr(mode, 'b')) flags |= _O_TEXT;
  const int descriptor =
      runtime.openHandle(reinterpret_cast<intptr_t>(file), flags);
  if (descriptor < 0) {
    CloseNativeFile(file);
    return nullptr;
  }
  FILE* stream = runtime.openStream(descriptor, mode);
  if (!stream && runtime.close) runtime.close(descriptor);
  return stream;
}

}  // namespace

bool RouteRuntimeCalls(LoadedPlugin& plugin, std::string*) {
  // A DLL that does not import one of them does not call it.
  const auto module = static_cast<HMODULE>(plugin.library.NativeHandle());
  PatchImport(module, "msvcrt.dll", "time", reinterpret_cast<void*>(&HostTime));
  PatchImport(module, "msvcrt.dll", "rand", reinterpret_cast<void*>(&HostRand));
  PatchImport(module, "msvcrt.dll", "srand",
              reinterpret_cast<void*>(&HostSrand));
  PatchImport(module, "msvcrt.dll", "fopen",
              reinterpret_cast<void*>(&HostFopen));
  return true;
}

#else

bool RouteRuntimeCalls(LoadedPlugin&, std::string* why) {
  // A library's calls bind to the first definition in the global scope: the
  // program's own below, when the program exports them.
  for (const auto& [name, own] :
       {std::pair<const char*, void*>{"time", reinterpret_cast<void*>(&::time)},
        {"rand", reinterpret_cast<void*>(&::rand)},
        {"srand", reinterpret_cast<void*>(&::srand)},
        {"fopen", reinterpret_cast<void*>(&::fopen)}}) {
    if (dlsym(RTLD_DEFAULT, name) != own) {
      *why = std::string("the program does not export ") + name +
             " (link it with the standin library)";
      return false;
    }
  }
  return true;
}

#endif

}  // namespace standin

#if !defined(_WIN32)
// Exported from every program linked with the host library (see
// host/CMakeLists.txt), so that the plug-ins' calls bind here.
extern "C" __attribute__((visibility("default"))) std::time_t time(
    std::time_t* out) noexcept {
  return standin::HostTime(out);
}
extern "C" __attribute__((visibility("default"))) int rand() noexcept {
  return standin::HostRand();
}
extern "C" __attribute__((visibility("default"))) void srand(
    unsigned seed) noexcept {
  standin::HostSrand(seed);
}
// While a plug-in runs, its fopen opens by the host's rule for its files;
// any other caller's goes to the C runtime's.
extern "C" __attribute__((visibility("default"))) FILE* fopen(
    const char* path, const char* mode) {
  using Fopen = FILE* (*)(const char*, const char*);
  static const auto runtimeFopen =
      reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
  if (!standin::StandInHost::HasCurrent() ||
      standin::StandInHost::Current().CurrentOrigin().plugin.empty()) {
    return runtimeFopen(path, mode);
  }
  const std::optional<standin::FileOpening> how = standin::OpeningOf(mode);
  if (!path || !how) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = standin::OpenPluginFile(path, *how);
  if (fd < 0) {
    errno = EACCES;
    return nullptr;
  }
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}
#endif
