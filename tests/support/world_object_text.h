// The sixteen lines of a world-object definition file naming one model.
#pragma once

#include <string>

namespace testing_support {

#if defined(_WIN32)
inline constexpr const char* kPlatformLineBreak = "\r\n";
#else
inline constexpr const char* kPlatformLineBreak = "\n";
#endif

inline std::string WorldObjectText(const std::string& model,
                                   const std::string& lineBreak = "\n") {
  std::string text;
  for (const char* line :
       {"<bgno>", "<wobj>", "mobj", "<bgno>", "<flag>", "-2147483339", "<detl>",
        "1", "<kmmd>", "<bgno>", "<modl>", "norm", model.c_str(), "<endo>",
        "<endo>", "<endo>"}) {
    text += line + lineBreak;
  }
  return text;
}

}  // namespace testing_support
