// The renderer's videos: every frame made as the mirror makes it.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/render_frame.hpp"
#include "tools/progress.hpp"

namespace plix {

// Renders every frame of the video at input into a video at output (a path
// IsVideoPath accepts) with the same size and timing, in the codec CodecFor
// chooses; the other streams are copied, each the output cannot hold left out
// with a line on progress once the output is written. Frames of more than maxPixels pixels are refused.
// False, with the one-line message, on failure or when no frame can be
// decoded; output is then untouched.
[[nodiscard]] bool RenderVideo(const std::string& input, const std::string& output, const FrameStyle& style,
                               bool lossless, int64_t maxPixels, Progress& progress, std::string* message);

}  // namespace plix
