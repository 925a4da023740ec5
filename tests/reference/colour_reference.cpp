#include <cstdint>

#include "effects/noise.hpp"
#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

namespace {

// The noise generator: an unsigned 32-bit state; a step yields bits 16 to 30 of the new state.
struct Generator {
  uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// The first value of the generator seeded with n.
int Draw(int n) {
  Generator generator{static_cast<uint32_t>(n)};
  return generator.Next();
}

}  // namespace

void AddNoise(cv::Mat& frame, int step) {
  const int w = frame.cols, h = frame.rows;
  int n = 200;
  for (int y = 5; y < h; y += step) {
    for (int x = 5; x < w; x += step) {
      const int d = Draw(n) % 100 + 1;
      n = n + 1;
      if (d <= step) continue;
      const int k = Draw(n) % 5;
      n = n + 1;
      const cv::Scalar colour(kNoiseColors[k][0], kNoiseColors[k][1], kNoiseColors[k][2]);
      const int rows[] = {y, y - 1, y + 1, y, y};
      const int cols[] = {x, x, x, x - 1, x + 1};
      for (int i = 0; i < 5; ++i) {
        // The lower and right neighbours of the last grid row and column may lie outside.
        if (InImage(rows[i], cols[i], w, h)) WritePixel(frame, rows[i], cols[i], colour);
      }
    }
  }
}

void Negative(cv::Mat& frame) {
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      cv::Scalar v = ReadPixel(frame, y, x);
      for (int ch = 0; ch < 3; ++ch) v[ch] = 255 - v[ch];
      WritePixel(frame, y, x, v);
    }
  }
}

}  // namespace plix::reference
