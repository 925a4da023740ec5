// Paths that name something other than a regular file.
#pragma once

#include <string>

#include <sys/stat.h>

namespace plix {

// What a file of this mode is when it is not a regular one ("a directory",
// "a FIFO", "a socket", "a character device", …); empty for a regular file.
std::string SpecialFileKind(mode_t mode);

}  // namespace plix
