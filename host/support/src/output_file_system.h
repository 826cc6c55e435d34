// What the systems' parts of the output files share with the portable one.
#pragma once

#include <cstdio>
#include <string>

namespace standin {

// A name part no other file has yet: an exclusive creation decides.
std::string UniqueSuffix();
// Creates a new file, never opening one that exists (a link included).
std::FILE* CreateExclusively(const std::string& name);
// Renames from onto to, replacing a file there; false when it cannot.
bool RenameOver(const std::string& from, const std::string& to);

}  // namespace standin
