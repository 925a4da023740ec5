// New files under free names: what exists is never overwritten.
#pragma once

#include <string>

namespace plix {

// Creates an empty file folder/stem + extension, or stem-2, stem-3, … when a
// name is taken, and returns its path; the caller then fills it. The name is
// claimed atomically, so two writers never get the same one. Empty, with the
// reason naming the path in *error, when no file can be created there.
std::string CreateNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                          std::string* error);

// Gives the complete file at `from` (a path, or /proc/self/fd/N for a file
// without a name) a name of its own in folder, chosen as CreateNewFile does, by
// a hard link: a taken name is never replaced, and the file appears under its
// name whole. Returns the new path; empty, with the reason, when it cannot.
std::string LinkNewName(const std::string& from, const std::string& folder, const std::string& stem,
                        const std::string& extension, std::string* error);

}  // namespace plix
