// FFmpeg's error codes in the program's one-line messages.
#pragma once

#include <string>

namespace plix {

// FFmpeg's reason for an error code (an AVERROR), on one line.
std::string AvError(int code);

}  // namespace plix
