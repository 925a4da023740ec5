/*
 * Fills a disc in the frame's top-left square from an untouched copy, each source position turned
 * further the nearer the pixel is to the centre.
 */
#include <cmath>

#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

void Swirl(cv::Mat& frame) {
  const int W = frame.cols, H = frame.rows;
  const int m = W <= H ? W : H;
  const int cY = m / 2, cX = m / 2;
  const cv::Mat copy = frame.clone();
  const int R = m / 2;
  // Makes the turn zero at the rim: for R = 100, A is 0.2, and distance 25 gives 1.6 - 0.2 = 1.4
  // radians.
  const double A = 200 / (std::sqrt(R) * R);
  // Persists from pixel to pixel: only a read changes it, every write stores it.
  cv::Scalar colour;
  for (int r = cY - R; r <= cY + R; ++r) {
    // The whole centre row stays as it was; at the centre dist is 0, which theta would divide by.
    if (r == cY) continue;
    for (int c = cX - R; c <= cX + R; ++c) {
      const int dy = r - cY, dx = c - cX;
      const int d2 = dx * dx + dy * dy;
      const double dist = std::sqrt(d2);
      if (dist <= R) {
        const double theta = 200 / (std::sqrt(dist) * dist) - A;
        const int sr = static_cast<int>(dy * std::cos(theta) + (cY - dx * std::sin(theta)));
        const int sc = static_cast<int>(dy * std::sin(theta) + (dx * std::cos(theta) + cX));
        if (InImage(sr, sc, W, H)) colour = ReadPixel(copy, sr, sc);
      } else if (InImage(r, c, W, H)) {
        colour = ReadPixel(copy, r, c);
      }
      if (InImage(r, c, W, H)) WritePixel(frame, r, c, colour);
    }
  }
}

}  // namespace plix::reference
