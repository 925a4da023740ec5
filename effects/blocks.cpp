#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "effects/effects.hpp"
#include "effects/pixel.hpp"

namespace plix {

namespace {

// Writes the colour into the first three bytes of `pixels` pixels of kBytes
// bytes from dst on; colour must not lie in that run. A fourth byte stays.
template <int kBytes>
void FillPixels(uchar* dst, const uchar* colour, int pixels) {
  if (pixels <= 0) return;
  if constexpr (kBytes == 3) {
    // Four bytes per pixel, the fourth overwritten by the next pixel; the last pixel gets exactly three.
    const uint32_t bgrb = colour[0] | colour[1] << 8 | colour[2] << 16 | uint32_t{colour[0]} << 24;
    for (int i = 0; i + 1 < pixels; ++i, dst += 3) std::memcpy(dst, &bgrb, 4);
    std::memcpy(dst, colour, 3);
  } else {
    const uint32_t bgr = colour[0] | colour[1] << 8 | colour[2] << 16;
    int i = 0;
    const __m128i colours = _mm_set1_epi32(static_cast<int>(bgr)), alphas = _mm_set1_epi32(~0x00FFFFFF);
    for (; i + 4 <= pixels; i += 4, dst += 16) {
      auto* at = reinterpret_cast<__m128i*>(dst);
      _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), alphas), colours));
    }
    for (; i < pixels; ++i, dst += 4) StoreColourBytes(dst, bgr);
  }
}

// Copies len bytes of kBytes-byte pixels, in 16-byte pieces, the last piece
// overlapping the one before: cheaper than a library copy for the short runs
// inside a mosaic row. With four bytes a pixel the fourth bytes of dst stay.
template <int kBytes>
void CopyRun(uchar* dst, const uchar* src, size_t len) {
  if constexpr (kBytes == 3) {
    if (len < 16) {
      std::memcpy(dst, src, len);
      return;
    }
    for (size_t i = 0; i + 16 < len; i += 16) std::memcpy(dst + i, src + i, 16);
    std::memcpy(dst + len - 16, src + len - 16, 16);
  } else {
    // Four pixels at a time: the colour bytes of src, the fourth bytes of dst.
    const __m128i alphas = _mm_set1_epi32(~0x00FFFFFF);
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
      auto* at = reinterpret_cast<__m128i*>(dst + i);
      const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), alphas), _mm_andnot_si128(alphas, colours)));
    }
    for (; i < len; i += 4) {
      uint32_t colour;
      std::memcpy(&colour, src + i, 4);
      StoreColourBytes(dst + i, colour);
    }
  }
}

template <int kBytes>
void BlindsOf(cv::Mat& frame, int band) {
  const int w = frame.cols;
  const size_t rowBytes = static_cast<size_t>(w) * kBytes;
  // Whole stripes only: the rows below the last whole stripe stay as they are,
  // even where a bar would still fit in them.
  const int stripes = frame.rows / band / 2;
  for (int s = 0; s < stripes; ++s) {
    const int top = 2 * band * s;
    uchar* bar = frame.ptr<uchar>(top);
    const uchar colour[3] = {bar[0], bar[1], bar[2]};
    FillPixels<kBytes>(bar, colour, w);
    for (int y = top + 1; y < top + band; ++y) {
      if constexpr (kBytes == 3) {
        std::memcpy(frame.ptr<uchar>(y), bar, rowBytes);
      } else {
        CopyRun<kBytes>(frame.ptr<uchar>(y), bar, rowBytes);
      }
    }
  }
}

// dst's bytes where keep's are set, src's elsewhere, over `bytes` bytes of rows of 4-byte pixels.
void BlendRow(uchar* dst, const uchar* src, const uchar* keep, size_t bytes) {
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    auto* at = reinterpret_cast<__m128i*>(dst + i);
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
    const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), mask), _mm_andnot_si128(mask, colours)));
  }
  for (; i < bytes; ++i) dst[i] = static_cast<uchar>((dst[i] & keep[i]) | (src[i] & ~keep[i]));
}

// With 4-byte pixels every row below a cell row's top is one blend of the
// painted row, which keeps the cells' first columns, the columns past the last
// whole cell and every fourth byte.
void MosaicBgra(cv::Mat& frame, int cell, int across, int down) {
  const size_t rowBytes = static_cast<size_t>(frame.cols) * 4;
  std::vector<uchar> painted(rowBytes), keep(rowBytes, 0xFF);
  for (int x = 0; x < across * cell; ++x) {
    if (x % cell != 0) std::fill_n(&keep[4 * static_cast<size_t>(x)], 3, 0);
  }
  for (int r = 0; r < down; ++r) {
    const int top = r * cell;
    const uchar* colours = frame.ptr<uchar>(top);
    for (int c = 0; c < across; ++c) {
      const size_t at = 4 * static_cast<size_t>(c) * cell;
      FillPixels<4>(&painted[at + 4], colours + at, cell - 1);
    }
    for (int y = top + 1; y < top + cell; ++y) BlendRow(frame.ptr<uchar>(y), painted.data(), keep.data(), rowBytes);
  }
}

template <int kBytes>
void MosaicOf(cv::Mat& frame, int cell) {
  const int across = frame.cols / cell, down = frame.rows / cell;
  if (across == 0 || cell == 1) return;  // no whole cell, or cells with nothing to paint
  if constexpr (kBytes == 4) return MosaicBgra(frame, cell, across, down);
  const size_t cellBytes = static_cast<size_t>(cell) * kBytes, runBytes = cellBytes - kBytes;
  // The painted pixels of one row of a cell row; the cells' first columns are never copied.
  std::vector<uchar> painted(across * cellBytes);
  for (int r = 0; r < down; ++r) {
    const int top = r * cell;
    // The top row of a cell row is never written, so its colours can be read at any time.
    const uchar* colours = frame.ptr<uchar>(top);
    for (int c = 0; c < across; ++c) {
      FillPixels<kBytes>(&painted[c * cellBytes + kBytes], colours + c * cellBytes, cell - 1);
    }
    for (int y = top + 1; y < top + cell; ++y) {
      uchar* row = frame.ptr<uchar>(y);
      for (size_t at = kBytes; at < painted.size(); at += cellBytes) CopyRun<kBytes>(row + at, &painted[at], runBytes);
    }
  }
}

}  // namespace

void Blinds(cv::Mat& frame, int band) {
  if (frame.empty()) return;  // a frame without columns has no column 0 to take a colour from
  CV_Assert(IsColourFrame(frame) && band >= 1);
  (frame.type() == CV_8UC3 ? BlindsOf<3> : BlindsOf<4>)(frame, band);
}

void Mosaic(cv::Mat& frame, int cell) {
  CV_Assert(IsColourFrame(frame) && cell >= 1);
  (frame.type() == CV_8UC3 ? MosaicOf<3> : MosaicOf<4>)(frame, cell);
}

}  // namespace plix
