// The identification texts every plug-in of this project gives DLLInit: its
// own name, the project's maker, author and contact, and one release text
// built from the project's version (set once in the build).
#pragma once

#include "frame/plugin.h"

#if !defined(KX9_VERSION) || !defined(KX9_RELEASE_DATE)
#error "the build defines KX9_VERSION and KX9_RELEASE_DATE"
#endif

// Internal to each file that includes it, with the function that hands it
// out: link-time optimisation of a plug-in then needs no shared symbol.
static constexpr char kKestrelRelease[] =
    KX9_RELEASE_DATE " version " KX9_VERSION;

static constexpr PluginIdentity KestrelIdentity(const char* name) {
  return {name, "Kestrel Systems Group", "Kestrel systems team",
          kKestrelRelease, "systems@kestrel.invalid"};
}
