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

}  // namespace plix
