// Folders and files only the user running the program may read: scratch
// folders of the validator's children, the live panel's forwarding page
// with its token.
#pragma once

#include <string>

namespace standin {

// Makes a folder in the temporary folder (the working folder when there is
// none) named prefix and a part nobody could foresee: a name that exists
// already (planted there, say) is never used. Only the user may enter it
// (0700 on Linux; the user's own temporary folder on Windows). False with
// *why when none can be made.
bool NewPrivateFolder(const std::string& prefix, std::string* folder,
                      std::string* why);
// Creates path as an empty file only the user may read (0600 on Linux),
// never through a name that exists already; false when it cannot.
bool CreatePrivateFile(const std::string& path);

}  // namespace standin
