// What the systems' lock files share with the portable one.
#pragma once

#include <string>

#include "support/regular_file.h"

namespace standin {

// Why the folder's lock is not to be had: another run holds it.
std::string HeldElsewhere(const std::string& folder);
// How the lock file is opened: never through a link, nor anything but a
// regular file.
extern const FileOpening kLockOpening;

}  // namespace standin
