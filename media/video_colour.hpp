// The colours of video pictures: how their YUV samples turn into BGR and back,
// and what the BGR means. The reader and the writer convert with the one
// formula here, so that a picture read and written again keeps its colours.
#pragma once

#include <string>

struct AVCodecParameters;
struct AVFrame;
struct SwsContext;

namespace plix {

// A video's colours, in the codes its stream's headers carry for them.
struct VideoColour {
  int matrix = 6;          // YUV from RGB: 1 BT.709, 5 or 6 BT.601, 9 BT.2020 non-constant
  bool fullRange = false;  // samples over 0…255 (scaled for deeper ones) rather than 16…235
  int primaries = 6;       // what the RGB means, passed on as it is: 1 BT.709, 6 BT.601, 9 BT.2020
  int transfer = 6;        // 1 or 6 the usual gamma, 16 PQ, 18 HLG
  bool operator==(const VideoColour& other) const;
};

// The colours of a stream's pictures: what it says, and for what it leaves
// unsaid what players assume (BT.709 above 576 lines, BT.601 up to 576,
// limited range unless its pixel format is a JPEG one).
VideoColour StreamColour(const AVCodecParameters& stream);

// A decoded picture's colours: its own, the stream's where it says nothing.
VideoColour FrameColour(const AVFrame& frame, const VideoColour& stream);

// Why pictures in these colours are not read; empty when they are.
std::string ColourProblem(const VideoColour& colour);

// The one conversion of pictures between YUV and BGR: swscale, bilinear with
// accurate rounding, at the same size, with colour's matrix and range on the
// YUV side (a conversion without YUV keeps swscale's own). cached is reused
// when it fits and freed when not; null when swscale refuses.
SwsContext* ColourScaler(SwsContext* cached, int width, int height, int fromFormat, int toFormat,
                         const VideoColour& colour);

}  // namespace plix
