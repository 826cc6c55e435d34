// Plug-in code that reaches for a service by its slot number. Plug-ins see
// services only by name, through the frame's forwarders, so with
// KX9_CROSS_THE_BOUNDARY this must not compile; without it, it must.
#include "frame/host_services.h"
#include "frame/plugin.h"

#ifdef KX9_CROSS_THE_BOUNDARY
#include "abi/service_table.h"
int AllocationSlot() { return slots::kHostAlloc; }
#endif

void* AllocateThroughTheFrame() { return host::HostAlloc(8); }
