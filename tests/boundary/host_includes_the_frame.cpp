// Host code that reaches into the plug-in side of the frame. The host sees
// the boundary's records and the service table, never the frame's plug-in
// code, so with KX9_CROSS_THE_BOUNDARY this must not compile; without it,
// it must.
#include "abi/service_table.h"
#include "standin/host.h"

#ifdef KX9_CROSS_THE_BOUNDARY
#include "frame/plugin.h"
int PluginTableWords() { return kPlugin.serviceTableWords; }
#endif

int HostTableWords() { return kHostServiceWords; }
