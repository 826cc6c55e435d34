/*
 * Gives plug-ins a clock that stands still until a test sets or advances it. One shared variable
 * holds the time, and FakeTime serves it to every caller. On Windows each plug-in has to be
 * patched through UseFakeClock after loading; elsewhere the exported time() at the end does the
 * work.
 */
#include "fake_clock.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#endif

namespace testing_support {

namespace {
std::time_t fakeNow = 1000000000;

std::time_t FakeTime(std::time_t* out) {
  if (out) *out = fakeNow;
  return fakeNow;
}
}  // namespace

void SetFakeTime(std::time_t now) { fakeNow = now; }
void AdvanceFakeTime(std::time_t seconds) { fakeNow += seconds; }

#if defined(_WIN32)

namespace {

// Rewrites one entry of a loaded module's import address table.
bool PatchImport(HMODULE module, const char* library, const char* function,
                 void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A zero address means the module has no import table, so there is nothing to patch.
  if (imports.VirtualAddress == 0) return false;
  auto* descriptor =
      reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; descriptor->Name; ++descriptor) {
    // A nonzero result means the names differ; case is ignored.
    if (_stricmp(reinterpret_cast<char*>(base + descriptor->Name), library)) {
      continue;
    }
    // The two tables run in parallel: the first keeps the names, the second holds the addresses
    // the loader filled in. Both pointers must advance together.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + descriptor->OriginalFirstThunk);
    auto* addresses =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), function)) {
        continue;
      }
      DWORD oldProtection;
      // The page may be read-only, so it is made writable for this one store and then gets its old
      // protection back.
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

bool UseFakeClock(standin::LoadedPlugin& plugin) {
  return PatchImport(static_cast<HMODULE>(plugin.library.NativeHandle()),
                     "msvcrt.dll", "time", reinterpret_cast<void*>(&FakeTime));
}

#else

bool UseFakeClock(standin::LoadedPlugin&) { return true; }

#endif

}  // namespace testing_support

#if !defined(_WIN32)
// Exported from the test program (see tests/CMakeLists.txt) so that the
// plug-ins' calls to time() bind here.
extern "C" __attribute__((visibility("default"))) std::time_t time(
    std::time_t* out) {
  return testing_support::FakeTime(out);
}
#endif
