#include <cmath>

#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

// Top to bottom, left to right: the lower and right neighbours are read before
// they are rewritten, so the scan works in place.
void Sketch(cv::Mat& frame) {
  const int width = frame.cols, height = frame.rows;
  for (int y = 0; y < height - 1; ++y) {
    for (int x = 0; x < width - 1; ++x) {
      const cv::Scalar p = ReadPixel(frame, y, x);
      const cv::Scalar d = ReadPixel(frame, y + 1, x);
      const cv::Scalar r = ReadPixel(frame, y, x + 1);
      int g[3];
      for (int c = 0; c < 3; ++c) {
        const double dv = p[c] - d[c];
        const double dh = p[c] - r[c];
        const double m = 16.0 * std::sqrt(dv * dv + dh * dh);
        g[c] = static_cast<int>(m);
        if (g[c] > 255) g[c] = 255;
      }
      double s = (255 - g[0]) * 0.299 + (255 - g[1]) * 0.587;
      s = s + (255 - g[2]) * 0.114;
      const int v = static_cast<int>(s);
      WritePixel(frame, y, x, cv::Scalar(v, v, v, 0));
    }
  }
}

// Same scan as Sketch; only the lower neighbour is read.
void Emboss(cv::Mat& frame) {
  const int width = frame.cols, height = frame.rows;
  for (int y = 0; y < height - 1; ++y) {
    for (int x = 0; x < width - 1; ++x) {
      const cv::Scalar p = ReadPixel(frame, y, x);
      const cv::Scalar d = ReadPixel(frame, y + 1, x);
      double e[3];
      for (int c = 0; c < 3; ++c) {
        e[c] = p[c] * 5.0 - d[c] * 5.0 + 128.0;
        if (e[c] > 255) {
          e[c] = 255;
        } else if (e[c] < 0) {
          e[c] = 0;
        }
      }
      const double mean = ((e[0] + e[1]) + e[2]) / 3.0;
      WritePixel(frame, y, x, cv::Scalar(mean, mean, mean, 0));
    }
  }
}

}  // namespace plix::reference
