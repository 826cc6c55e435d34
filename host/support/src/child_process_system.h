// What the portable part of the process facility takes from the system's.
#pragma once

#include <string>

namespace standin {

// What a word may hold and still be read back unquoted by the system's
// shell (a backslash is a path's on Windows, an escape to sh).
extern const char* const kPlainShellCharacters;
// A word that is not plain, quoted for the system's shell.
std::string QuotedShellWord(const std::string& word);

}  // namespace standin
