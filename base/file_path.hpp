// What a path names (the kind of file, the extension of its name), and whole
// reads and writes through a file descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace plix {

// What a file of this mode is when it is not a regular one ("a directory",
// "a FIFO", "a socket", "a character device", …); empty for a regular file.
std::string SpecialFileKind(mode_t mode);

// True when path names a regular file. Otherwise false, with the reason in
// *error: "is a FIFO" and the like, or the system's reason when there is
// nothing there. Nothing is opened, so a FIFO or a device never makes it wait.
bool IsRegularFile(const std::string& path, std::string* error);

// Reads the whole regular file at path into *bytes (empty for an empty file).
// False, with the reason in *error, when it is no regular file ("is a FIFO"),
// holds more than maxBytes ("file too large") or cannot be read. Opening never
// waits, as it would on a FIFO put there in the meantime.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>* bytes, std::string* error);

// The extension of the path's file name with its dot, in lower case, as
// formats are chosen by it (".png" for "Photo.PNG"); empty when the name has no dot.
std::string FileExtension(const std::string& path);

// Reads up to size bytes from fd into data, again after every interruption,
// until all are read, the file ends or a read fails. The count read; *error is
// then the failure's errno, else 0.
size_t ReadFully(int fd, void* data, size_t size, int* error);

// Writes all size bytes of data to fd, again after every interruption. The
// count written, short only when a write fails, with its errno in *error
// (EIO for one that wrote nothing), else 0.
size_t WriteFully(int fd, const void* data, size_t size, int* error);

}  // namespace plix
