// Creation and destruction of the deliverable's objects.
#include <cstring>

#include "frame/host_services.h"
#include "frame/plugin.h"

extern "C" void FrameObjectCreate(Tag family, Tag type,
                                  HostObject** handleWord) {
  // Another family or type leaves the handle word unwritten.
  if (family != kPlugin.family || type != kPlugin.type) return;

  HostObject* object = host::CreatePluginObject();
  *handleWord = object;
  if (!object) return;

  void* instance = host::HostAlloc(kPlugin.instanceBytes);
  object->instance = instance;
  // If the allocation fails, the host still gets the object, with a null instance.
  if (instance && kPlugin.clearInstance) {
    std::memset(instance, 0, kPlugin.instanceBytes);
  }
}

extern "C" void FrameObjectDestroy(HostObject* object) {
  // Frees the instance block only; the HostObject is not released here.
  if (object && object->instance) host::HostFree(object->instance);
}
