// The renderer's frames: the live view's tick, for pictures and for videos.
#pragma once

#include <cstdint>
#include <string>

#include "detect/cascade.hpp"
#include "live/frame_loop.hpp"
#include "tools/progress.hpp"

namespace plix {

// How every frame of a render goes through the tick.
struct TickSettings {
  int effect;
  int argument;            // the effect's, the catalogue's unless the user gave another
  const Cascade* cascade;  // null: no circles
  bool mirror;
  void Configure(FrameLoop& loop) const {
    loop.SetEffect(effect, argument);
    loop.SetMirrored(mirror);
  }
};

// Renders every frame of the video at input into a video at output (a path
// IsVideoPath accepts) with the same size and timing, in the codec CodecFor
// chooses; the other streams are copied, each the output cannot hold left out
// with a line on progress. Frames of more than maxPixels pixels are refused.
// False, with the one-line message, on failure or when no frame can be
// decoded; output is then untouched.
[[nodiscard]] bool RenderVideo(const std::string& input, const std::string& output, const TickSettings& tick,
                               bool lossless, int64_t maxPixels, Progress& progress, std::string* message);

}  // namespace plix
