// FFmpeg's messages: its error codes in the program's one-line messages, and
// its own chatter kept down.
#pragma once

#include <string>

namespace plix {

// FFmpeg's reason for an error code (an AVERROR), on one line.
std::string AvError(int code);

// From the first call on FFmpeg logs only errors: the rest of its chatter
// would bury the program's own messages.
void QuietenLibrary();

}  // namespace plix
