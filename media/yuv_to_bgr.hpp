// Vector conversion of 8-bit 4:2:0 and 4:2:2 video pictures to BGR, byte for
// byte what ColourScaler's swscale conversion gives, in a fraction of its time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/video_colour.hpp"

namespace plix {

// Whether YuvToBgr converts pictures of this pixel format and size: 8-bit
// 4:2:2 or 4:2:0 at an even width, and 4:2:0 at an even height too. Other
// pictures take swscale, whose filters for them this does not reproduce.
bool YuvToBgrConverts(int format, int width, int height);

// Converts a picture YuvToBgrConverts accepts, its planes Y, U and V, in colour's matrix and range.
void YuvToBgr(const uint8_t* const planes[3], const int strides[3], int format, int width, int height,
              const VideoColour& colour, uint8_t* bgr, size_t bgrStride);

}  // namespace plix
