// The virtual camera's colour conversion, one sample at a time as defined:
// BT.601 limited range, divisions by 256 rounded down, chroma from rounded means.
#include <cmath>

#include "tests/reference/reference.hpp"

namespace plix::reference {

namespace {

struct Bgr {
  int b, g, r;
};

Bgr At(const cv::Mat& frame, int row, int col) {
  const cv::Vec3b& p = frame.at<cv::Vec3b>(row, col);
  return {p[0], p[1], p[2]};
}

// The rounded mean of n pixels' channels (all sums are positive, so integer division floors).
Bgr Mean(std::initializer_list<Bgr> pixels) {
  const int n = static_cast<int>(pixels.size());
  Bgr sum{0, 0, 0};
  for (const Bgr& p : pixels) {
    sum.b += p.b;
    sum.g += p.g;
    sum.r += p.r;
  }
  return {(sum.b + n / 2) / n, (sum.g + n / 2) / n, (sum.r + n / 2) / n};
}

uchar Scaled(int sum, int offset) { return static_cast<uchar>(static_cast<int>(std::floor(sum / 256.0)) + offset); }
uchar Y(const Bgr& p) { return Scaled(66 * p.r + 129 * p.g + 25 * p.b + 128, 16); }
uchar U(const Bgr& p) { return Scaled(-38 * p.r - 74 * p.g + 112 * p.b + 128, 128); }
uchar V(const Bgr& p) { return Scaled(112 * p.r - 94 * p.g - 18 * p.b + 128, 128); }

}  // namespace

std::vector<uchar> Yuyv(const cv::Mat& frame) {
  std::vector<uchar> out;
  for (int row = 0; row < frame.rows; ++row) {
    for (int col = 0; col + 1 < frame.cols; col += 2) {
      const Bgr left = At(frame, row, col), right = At(frame, row, col + 1);
      const Bgr mean = Mean({left, right});
      out.insert(out.end(), {Y(left), U(mean), Y(right), V(mean)});
    }
  }
  return out;
}

std::vector<uchar> I420(const cv::Mat& frame) {
  std::vector<uchar> y, u, v;
  for (int row = 0; row < frame.rows; ++row) {
    for (int col = 0; col < frame.cols; ++col) y.push_back(Y(At(frame, row, col)));
  }
  for (int row = 0; row + 1 < frame.rows; row += 2) {
    for (int col = 0; col + 1 < frame.cols; col += 2) {
      const Bgr mean = Mean({At(frame, row, col), At(frame, row, col + 1), At(frame, row + 1, col),
                             At(frame, row + 1, col + 1)});
      u.push_back(U(mean));
      v.push_back(V(mean));
    }
  }
  y.insert(y.end(), u.begin(), u.end());
  y.insert(y.end(), v.begin(), v.end());
  return y;
}

}  // namespace plix::reference
