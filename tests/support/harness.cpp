/*
 * Points HostTest's host at the plug-ins beside the test executable.
 */
#include "harness.h"

#include "support/dynamic_library.h"

namespace testing_support {

std::string ModuleFolder() { return standin::ExecutableFolder() + "/modules"; }

}  // namespace testing_support
