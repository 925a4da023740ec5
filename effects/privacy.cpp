// The private background: the faces' disks as they are, everything else mosaic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/effects.hpp"
#include "effects/pixel.hpp"

namespace plix {

namespace {

// Kept pixels reach this far past a circle's radius, so that its whole line stays.
constexpr int64_t kKeptMargin = 2;

// The largest h with h * h <= n, for n >= 0.
int64_t SquareRootDown(int64_t n) {
  int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (h * h > n) --h;
  while ((h + 1) * (h + 1) <= n) ++h;
  return h;
}

// The columns [begin, end) of one row that a circle keeps.
struct Span {
  int row, begin, end;
};

// The runs of every row within (radius + kKeptMargin)^2 of a circle's centre, clipped to the frame.
std::vector<Span> KeptSpans(const Circles& circles, int width, int height) {
  std::vector<Span> spans;
  for (const Circle& c : circles) {
    const int64_t reach = int64_t{c.radius} + kKeptMargin;
    const int64_t reach2 = reach * reach;
    const int64_t rows = SquareRootDown(reach2);
    const int64_t top = std::max<int64_t>(0, c.centre.y - rows), bottom = std::min<int64_t>(height - 1, c.centre.y + rows);
    for (int64_t y = top; y <= bottom; ++y) {
      const int64_t dy = y - c.centre.y;
      const int64_t half = SquareRootDown(reach2 - dy * dy);
      const int64_t begin = std::max<int64_t>(0, c.centre.x - half), end = std::min<int64_t>(width, c.centre.x + half + 1);
      if (begin < end) spans.push_back(Span{static_cast<int>(y), static_cast<int>(begin), static_cast<int>(end)});
    }
  }
  return spans;
}

}  // namespace

void Privacy(cv::Mat& frame, int cell, const Circles& circles) {
  CV_Assert(IsColourFrame(frame) && cell >= 1);
  const size_t pixelBytes = frame.elemSize();
  // The kept pixels are put aside, the whole frame made mosaic, and they go back:
  // the mosaic reads nothing but the frame as it was, so the order does not matter to it.
  const std::vector<Span> spans = KeptSpans(circles, frame.cols, frame.rows);
  std::vector<uchar> kept;
  for (const Span& s : spans) {
    const uchar* from = frame.ptr<uchar>(s.row) + pixelBytes * s.begin;
    kept.insert(kept.end(), from, from + pixelBytes * (s.end - s.begin));
  }
  Mosaic(frame, cell);
  const uchar* from = kept.data();
  for (const Span& s : spans) {
    const size_t bytes = pixelBytes * (s.end - s.begin);
    std::memcpy(frame.ptr<uchar>(s.row) + pixelBytes * s.begin, from, bytes);
    from += bytes;
  }
}

}  // namespace plix
