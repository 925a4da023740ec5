#include "detect/scan_levels.hpp"

#include <algorithm>

namespace plix {

namespace {

constexpr double kScaleStep = 1.1;
constexpr int kSmallestFace = 30;

}  // namespace

// The library's list of scales: the window grows by 1.1 in double from the
// cascade's own size while it fits; sizes are then taken again from the scale
// in float, and those below the smallest face are dropped. When none is left,
// the scale whose window comes nearest the smallest face is used alone.
std::vector<ScanLevel> ScanLevels(cv::Size picture, cv::Size window) {
  std::vector<ScanLevel> levels;
  if (picture.width < window.width || picture.height < window.height) return levels;
  std::vector<float> all;
  for (double factor = 1;; factor *= kScaleStep) {
    if (cvRound(window.width * factor) > picture.width || cvRound(window.height * factor) > picture.height) break;
    all.push_back(static_cast<float>(factor));
  }
  auto faceAt = [&](float scale) {
    return cv::Size(cvRound(window.width * scale), cvRound(window.height * scale));
  };
  auto add = [&](float scale) {
    ScanLevel l;
    l.scale = scale;
    l.size = cv::Size(cvRound(picture.width / scale), cvRound(picture.height / scale));
    l.step = scale >= 2 ? 1 : 2;
    l.windows = cv::Size(std::max(l.size.width + 1 - window.width, 0), std::max(l.size.height + 1 - window.height, 0));
    l.face = faceAt(scale);
    levels.push_back(l);
  };
  for (const float scale : all) {
    const cv::Size face = faceAt(scale);
    if (face.width > picture.width || face.height > picture.height) break;
    if (face.width < kSmallestFace || face.height < kSmallestFace) continue;
    add(scale);
  }
  if (levels.empty() && !all.empty()) {
    size_t nearest = 0;
    double best = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const cv::Size face = faceAt(all[i]);
      const double d = (kSmallestFace - face.width) * (kSmallestFace - face.width) +
                       (kSmallestFace - face.height) * (kSmallestFace - face.height);
      if (i == 0 || best > d) {
        best = d;
        nearest = i;
      }
    }
    add(all[nearest]);
  }
  // The library scans each level in as many bands of rows as the first level
  // has 32-column blocks, each band a whole number of steps high, rounded
  // down; the rows below the last band are never scanned.
  if (!levels.empty()) {
    const int bands = (levels[0].windows.width + 31) / 32;
    for (ScanLevel& l : levels) {
      const int band = std::max((l.windows.height / l.step + bands - 1) / std::max(bands, 1), 1) * l.step;
      l.windows.height = std::min(l.windows.height, bands * band);
    }
  }
  return levels;
}

}  // namespace plix
