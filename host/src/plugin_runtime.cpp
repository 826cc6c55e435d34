#include "standin/plugin_runtime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "standin/host.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#else
#include <dlfcn.h>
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

}  // namespace

bool RouteRuntimeCalls(LoadedPlugin& plugin, std::string*) {
  // A DLL that does not import one of them does not call it.
  const auto module = static_cast<HMODULE>(plugin.library.NativeHandle());
  PatchImport(module, "msvcrt.dll", "time", reinterpret_cast<void*>(&HostTime));
  PatchImport(module, "msvcrt.dll", "rand", reinterpret_cast<void*>(&HostRand));
  PatchImport(module, "msvcrt.dll", "srand",
              reinterpret_cast<void*>(&HostSrand));
  return true;
}

#else

bool RouteRuntimeCalls(LoadedPlugin&, std::string* why) {
  // A library's calls bind to the first definition in the global scope: the
  // program's own below, when the program exports them.
  for (const auto& [name, own] :
       {std::pair<const char*, void*>{"time", reinterpret_cast<void*>(&::time)},
        {"rand", reinterpret_cast<void*>(&::rand)},
        {"srand", reinterpret_cast<void*>(&::srand)}}) {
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
#endif
