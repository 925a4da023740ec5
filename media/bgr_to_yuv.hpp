// Vector conversion of BGR pictures to 8-bit 4:2:0 YUV for the video writer,
// byte for byte what ColourScaler's swscale conversion gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/video_colour.hpp"

namespace plix {

// Whether BgrToYuv420 converts pictures of this pixel format and size: YUV
// 4:2:0 at even sizes, 8 lines or more (swscale filters the chroma of shorter ones otherwise).
bool BgrToYuv420Converts(int format, int width, int height);

// Converts a picture BgrToYuv420Converts accepts into planes Y, U and V, in
// colour's matrix and range: with AVX2 where CpuHas allows it, else with plain rows.
void BgrToYuv420(const uint8_t* bgr, size_t bgrStride, int width, int height, const VideoColour& colour,
                 uint8_t* const planes[3], const int strides[3]);

}  // namespace plix
