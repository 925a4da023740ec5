// Which scales the detector scans: the library's list of sizes for the
// marker's call, scale step 1.1 and smallest face 30 x 30.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// One size of the multi-scale scan: the picture resized by 1 / scale, and the
// grid of window positions on it.
struct ScanLevel {
  float scale;
  cv::Size size;
  int step;          // between neighbouring windows, across and down
  cv::Size windows;  // positions x < windows.width, y < windows.height scanned
  cv::Size face;     // a window's size in the picture
};

// The levels for a picture and a cascade's window, largest picture first;
// none when the window does not fit.
std::vector<ScanLevel> ScanLevels(cv::Size picture, cv::Size window);

}  // namespace plix
