// The renderer's frames: the live view's tick, for pictures and for videos.
#pragma once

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
// IsVideoPath accepts) with the same size and timing, the other streams
// copied: H.264, Motion JPEG in .avi, or FFV1 in .mkv when lossless. False, with the one-line
// message, on failure; output is then untouched.
bool RenderVideo(const std::string& input, const std::string& output, const TickSettings& tick, bool lossless,
                 Progress& progress, std::string* message);

}  // namespace plix
