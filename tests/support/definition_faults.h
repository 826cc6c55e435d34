// Aircraft definitions the host must refuse, each with a clear error.
#pragma once

#include <string>

namespace testing_support {

// Loads the text as the definition "bad.txt" into a fresh host (plug-ins
// from the modules folder, gauge bitmaps from the sample's artwork). The
// load must fail with an error that starts with the file's name and holds
// `expected`.
void ExpectDefinitionFault(const std::string& text,
                           const std::string& expected);

}  // namespace testing_support
