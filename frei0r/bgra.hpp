// Moving pictures between the BGRA frames of video tools and the effects' BGR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plix {

// The blue, green and red bytes of `pixels` BGRA pixels, packed three to a pixel.
void BgraToBgr(const uint8_t* bgra, uint8_t* bgr, size_t pixels);

// BGRA pixels of the packed BGR ones, each taking its alpha byte from the
// same pixel of alphaFrom, which may be `bgra` itself.
void BgrToBgra(const uint8_t* bgr, const uint8_t* alphaFrom, uint8_t* bgra, size_t pixels);

// The negative on BGRA pixels themselves: every colour byte v becomes 255 - v,
// the alpha byte stays; `in` may be `out`.
void InvertBgra(const uint8_t* in, uint8_t* out, size_t pixels);

}  // namespace plix
