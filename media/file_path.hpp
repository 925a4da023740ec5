// What a path names: the kind of file, and the extension of its name.
#pragma once

#include <string>

#include <sys/stat.h>

namespace plix {

// What a file of this mode is when it is not a regular one ("a directory",
// "a FIFO", "a socket", "a character device", …); empty for a regular file.
std::string SpecialFileKind(mode_t mode);

// True when path names a regular file. Otherwise false, with the reason in
// *error: "is a FIFO" and the like, or the system's reason when there is
// nothing there. Nothing is opened, so a FIFO or a device never makes it wait.
bool IsRegularFile(const std::string& path, std::string* error);

// The extension of the path's file name with its dot (".png"); empty when the
// name has no dot.
std::string FileExtension(const std::string& path);

}  // namespace plix
