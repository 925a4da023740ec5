#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

cv::Point SwirlSource(int r, int c, int cY, int cX, int R) {
  const double A = 200 / (std::sqrt(R) * R);
  const int dy = r - cY, dx = c - cX;
  const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
  const double dist = std::sqrt(static_cast<double>(d2));
  if (!(dist <= R)) return cv::Point(c, r);
  const double theta = 200 / (std::sqrt(dist) * dist) - A;
  const int sr = static_cast<int>(dy * std::cos(theta) + (cY - dx * std::sin(theta)));
  const int sc = static_cast<int>(dy * std::sin(theta) + (dx * std::cos(theta) + cX));
  return cv::Point(sc, sr);
}

namespace {

// The disk of radius R about row cY, column cX wound into a whirl.
void SwirlDisk(cv::Mat& frame, int cY, int cX, int R) {
  const int W = frame.cols, H = frame.rows;
  const cv::Mat copy = frame.clone();
  // Persists from pixel to pixel: only a read changes it, every write stores it.
  cv::Scalar colour;
  for (int r = cY - R; r <= cY + R; ++r) {
    if (r == cY) continue;
    for (int c = cX - R; c <= cX + R; ++c) {
      const cv::Point s = SwirlSource(r, c, cY, cX, R);
      if (InImage(s.y, s.x, W, H)) colour = ReadPixel(copy, s.y, s.x);
      if (InImage(r, c, W, H)) WritePixel(frame, r, c, colour);
    }
  }
}

}  // namespace

void Swirl(cv::Mat& frame) {
  const int W = frame.cols, H = frame.rows;
  const int m = W <= H ? W : H;
  SwirlDisk(frame, m / 2, m / 2, m / 2);
}

void SwirlFollowing(cv::Mat& frame, const Circles& circles) {
  const int W = frame.cols, H = frame.rows;
  const Circle c = LargestCircleOrCentre(circles, W, H);
  const int cx = c.centre.x, cy = c.centre.y;
  // Without a face, the largest disk about the frame's centre that lies inside the frame.
  int64_t R = std::min({int64_t{cx}, int64_t{cy}, int64_t{W} - 1 - cx, int64_t{H} - 1 - cy});
  if (!circles.empty()) R = std::min(R, 2 * int64_t{c.radius});
  if (R <= 1) return;
  SwirlDisk(frame, cy, cx, static_cast<int>(R));
}

}  // namespace plix::reference
