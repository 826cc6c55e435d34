// What the portable part of the process facility takes from the system's.
#pragma once

#include <string>

namespace standin {

// A word that is not plain, quoted for the system's shell.
std::string QuotedShellWord(const std::string& word);

}  // namespace standin
