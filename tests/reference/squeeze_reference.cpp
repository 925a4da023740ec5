#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

namespace {

// Compresses row y of the copy into the centred band of the frame's row y and
// paints both side strips with the last colour sampled for the band.
void SqueezeRow(cv::Mat& frame, const cv::Mat& copy, int y, double k, int m) {
  const int W = frame.cols, H = frame.rows;
  const int c = static_cast<int>(m / k);
  const double r = static_cast<double>(W + 1) / static_cast<double>(W + 1 - 2 * c);
  cv::Scalar colour;
  for (int j = c; j <= W - c - 1; ++j) {
    const int sx = static_cast<int>((j - c) * r + 0.5);
    if (InImage(y, sx, W, H)) colour = ReadPixel(copy, y, sx);
    if (InImage(y, j, W, H)) WritePixel(frame, y, j, colour);
  }
  for (int j = 0; j <= c - 1; ++j) {
    if (InImage(y, j, W, H)) WritePixel(frame, y, j, colour);
  }
  for (int j = W - c; j <= W - 1; ++j) {
    if (InImage(y, j, W, H)) WritePixel(frame, y, j, colour);
  }
}

}  // namespace

void Squeeze(cv::Mat& frame, int waist) {
  CV_Assert(waist >= 1);
  const int W = frame.cols, H = frame.rows;
  if (W - waist < 1) return;
  const cv::Mat copy = frame.clone();
  const int mid = H / 2;
  const int m = (W - waist) / 2;
  for (int y = 1; y <= mid - 1; ++y) {
    const double k = (H / 2.0) / y;
    SqueezeRow(frame, copy, y, k, m);
  }
  for (int y = mid; y <= H - 1; ++y) {
    const double k = y == mid ? 1.0 : (H / 2.0) / (H - y);
    SqueezeRow(frame, copy, y, k, m);
  }
}

}  // namespace plix::reference
