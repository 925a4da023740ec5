// Pixel rules shared by every effect: bounds test, rounding, and the
// single-pixel read and rounding-and-saturating write of a BGR frame.
#pragma once

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

namespace plix {

// True when (row, col) lies inside a width x height frame; row is tested first.
inline bool InImage(int row, int col, int width, int height) {
  return 0 <= row && row < height && 0 <= col && col < width;
}

// Nearest integer, halfway values to the even neighbour.
inline int RoundHalfEven(double v) { return cvRound(v); }

// Rounds, then saturates to 0..255, as a pixel write stores a channel.
inline uchar SaturateRound(double v) {
  const int i = RoundHalfEven(v);
  return static_cast<uchar>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// The pixel at (row, col) as (blue, green, red, 0).
inline cv::Scalar ReadPixel(const cv::Mat& frame, int row, int col) {
  const uchar* p = frame.ptr<uchar>(row) + 3 * static_cast<size_t>(col);
  return cv::Scalar(p[0], p[1], p[2], 0);
}

// Stores the first three values of v at (row, col), each rounded and saturated.
inline void WritePixel(cv::Mat& frame, int row, int col, const cv::Scalar& v) {
  uchar* p = frame.ptr<uchar>(row) + 3 * static_cast<size_t>(col);
  p[0] = SaturateRound(v[0]);
  p[1] = SaturateRound(v[1]);
  p[2] = SaturateRound(v[2]);
}

// The frames the colour and block effects take: BGR, or BGRA whose alpha byte they keep.
inline bool IsColourFrame(const cv::Mat& frame) { return frame.type() == CV_8UC3 || frame.type() == CV_8UC4; }

// Stores the low three bytes of colour (blue, green, red) into a 4-byte pixel, keeping its fourth byte.
inline void StoreColourBytes(uchar* pixel, uint32_t colour) {
  uint32_t bytes;
  std::memcpy(&bytes, pixel, 4);
  bytes = (bytes & 0xFF000000u) | (colour & 0x00FFFFFFu);
  std::memcpy(pixel, &bytes, 4);
}

}  // namespace plix
