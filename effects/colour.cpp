#include <cstdint>
#include <cstring>
#include <tuple>

#include "effects/effects.hpp"
#include "effects/noise.hpp"
#include "effects/pixel.hpp"
#include "effects/recent_cache.hpp"

namespace plix {

namespace {

constexpr size_t kCachedPatterns = 4;

// The first value of the noise generator seeded with n: one step of the 32-bit
// linear congruential state, bits 16 to 30 of the result.
int NoiseDraw(int n) {
  const uint32_t state = static_cast<uint32_t>(n) * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

void BuildNoisePattern(NoisePattern& pattern) {
  const int64_t w = pattern.width, h = pattern.height, step = pattern.step;
  int n = 200;
  // 64-bit positions, so that no step, however large, overflows the walk.
  for (int64_t y = 5; y < h; y += step) {
    for (int64_t x = 5; x < w; x += step) {
      ++pattern.gridPoints;
      const int d = NoiseDraw(n++) % 100 + 1;
      if (d <= step) continue;
      const int k = NoiseDraw(n++) % 5;
      pattern.dots.push_back({static_cast<int>(y), static_cast<int>(x), k, y + 1 < h, x + 1 < w});
    }
  }
  pattern.counter = n;
}

// A dot colour into a pixel of kBytes bytes; a fourth byte stays.
template <int kBytes>
void PutColour(uchar* pixel, const uchar* colour) {
  if constexpr (kBytes == 3) {
    std::memcpy(pixel, colour, 3);
  } else {
    StoreColourBytes(pixel, colour[0] | colour[1] << 8 | colour[2] << 16);
  }
}

template <int kBytes>
void NoiseOf(cv::Mat& frame, int step) {
  // Dots are drawn in grid order: where they touch (steps below 3) the later one wins.
  for (const NoiseDot& dot : CachedNoisePattern(frame.cols, frame.rows, step).dots) {
    const uchar* colour = kNoiseColors[dot.colour];
    // Past 32 bits on a row of more than 715,827,882 pixels.
    const size_t at = kBytes * static_cast<size_t>(dot.col);
    uchar* centre = frame.ptr<uchar>(dot.row) + at;
    PutColour<kBytes>(centre, colour);
    PutColour<kBytes>(frame.ptr<uchar>(dot.row - 1) + at, colour);
    if (dot.below) PutColour<kBytes>(frame.ptr<uchar>(dot.row + 1) + at, colour);
    PutColour<kBytes>(centre - kBytes, colour);
    if (dot.right) PutColour<kBytes>(centre + kBytes, colour);
  }
}

// 255 - v of every byte, which for 8-bit values is its bitwise complement.
void InvertBytes(uchar* p, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    uint64_t words[2];
    std::memcpy(words, p + i, 16);
    words[0] = ~words[0];
    words[1] = ~words[1];
    std::memcpy(p + i, words, 16);
  }
  for (; i < count; ++i) p[i] = static_cast<uchar>(255 - p[i]);
}

}  // namespace

const NoisePattern& CachedNoisePattern(int width, int height, int step) {
  thread_local RecentlyUsed<std::tuple<int, int, int>, NoisePattern> patterns(kCachedPatterns);
  return patterns.Get(std::make_tuple(width, height, step), [&](const auto&) {
    NoisePattern pattern;
    pattern.width = width;
    pattern.height = height;
    pattern.step = step;
    BuildNoisePattern(pattern);
    return pattern;
  });
}

void AddNoise(cv::Mat& frame, int step) {
  CV_Assert(IsColourFrame(frame) && step >= 1);
  (frame.type() == CV_8UC3 ? NoiseOf<3> : NoiseOf<4>)(frame, step);
}

void Negative(cv::Mat& frame) {
  CV_Assert(frame.type() == CV_8UC3);
  // Rows with no padding between them are inverted as one run.
  const bool whole = frame.isContinuous();
  const int runs = whole ? 1 : frame.rows;
  const size_t bytes = static_cast<size_t>(frame.cols) * 3 * (whole ? frame.rows : 1);
  for (int y = 0; y < runs; ++y) InvertBytes(frame.ptr<uchar>(y), bytes);
}

}  // namespace plix
