#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/reference/reference.hpp"

namespace plix::reference {

namespace {

// Source (row, column) of the pixel at (y, x) for a lens with centre (cy, cx).
using LensMapping = void (*)(int x, int y, int cx, int cy, int width, int height, int& sx, int& sy);

void ConvexSource(int x, int y, int cx, int cy, int, int, int& sx, int& sy) {
  const int dx = x - cx;
  const int dy = y - cy;
  const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
  if (d2 >= 400 * 400) {
    sx = x;
    sy = y;
    return;
  }
  int ox = dx / 2;
  int oy = dy / 2;
  // Root first, then the division: dividing d2 before the root moves pixels.
  const double s = std::sqrt(static_cast<double>(d2)) / 200;
  ox = static_cast<int>(s * ox);
  oy = static_cast<int>(s * oy);
  sx = cx + ox;
  sy = cy + oy;
}

void ConcaveSource(int x, int y, int cx, int cy, int width, int height, int& sx, int& sy) {
  const int dx = x - cx;
  const int dy = y - cy;
  const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
  const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  const int r = static_cast<int>(std::sqrt(static_cast<double>(d2)));
  // The source distance comes from the truncated distance, not from sqrt(d2).
  const int k = static_cast<int>(std::sqrt(static_cast<double>(r)) * 12);
  sx = cx + static_cast<int>(std::cos(theta) * k);
  sy = cy + static_cast<int>(std::sin(theta) * k);
  if (sx < 0 || sx >= width) sx = 0;
  if (sy < 0 || sy >= height) sy = 0;
}

// Builds the picture in a scratch buffer laid out like the frame, column by
// column, reading the untouched frame, then copies it back. The centre is the
// frame's own, or the largest circle's when following the faces.
void ApplyLens(cv::Mat& frame, LensMapping mapping, const Circles* following = nullptr) {
  const int w = frame.cols;
  const int h = frame.rows;
  if (w == 0 || h == 0) return;
  const size_t step = frame.step[0];
  std::vector<uchar> scratch(step * h);
  const cv::Point centre = following ? LargestCircleOrCentre(*following, w, h).centre : cv::Point(w / 2, h / 2);
  const int cx = centre.x;
  const int cy = centre.y;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      int sx = 0, sy = 0;
      mapping(x, y, cx, cy, w, h, sx, sy);
      const uchar* from = frame.data + sy * step + 3 * sx;
      uchar* to = scratch.data() + y * step + 3 * x;
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  // Only the pixel bytes go back: the bytes past each row belong to whoever owns the buffer.
  for (int y = 0; y < h; ++y) std::memcpy(frame.data + y * step, scratch.data() + y * step, 3 * w);
}

}  // namespace

void ConvexMirror(cv::Mat& frame) { ApplyLens(frame, ConvexSource); }

void ConcaveMirror(cv::Mat& frame) { ApplyLens(frame, ConcaveSource); }

void ConvexFollowing(cv::Mat& frame, const Circles& circles) { ApplyLens(frame, ConvexSource, &circles); }

void ConcaveFollowing(cv::Mat& frame, const Circles& circles) { ApplyLens(frame, ConcaveSource, &circles); }

Circle LargestCircleOrCentre(const Circles& circles, int width, int height) {
  if (circles.empty()) return Circle{cv::Point(width / 2, height / 2), -1};
  size_t largest = 0;
  for (size_t i = 1; i < circles.size(); ++i) {
    if (circles[i].radius > circles[largest].radius) largest = i;
  }
  return circles[largest];
}

}  // namespace plix::reference
