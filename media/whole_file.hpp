// Writing files whole or not at all: a reader never sees half a file, and a
// failed write leaves whatever was there before.
#pragma once

#include <string>
#include <vector>

namespace plix {

// Writes bytes to path through a temporary file beside it that is filled,
// flushed and renamed over it. False, with the reason in *error, on failure;
// the temporary file is then gone and path untouched.
bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);

}  // namespace plix
