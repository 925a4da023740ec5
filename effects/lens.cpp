// The lens mirrors: radial remappings about the frame's centre.
#include <cmath>

#include "effects/effects.hpp"
#include "effects/remap.hpp"

namespace plix {

namespace {

// Pixels at this distance from the centre or farther lie outside the convex lens.
constexpr int kLensRadius = 400;
// Half the lens radius: a pixel at distance d reads from about d * d / (2 * kLensDivisor).
constexpr int kLensDivisor = 200;
// The concave mirror reads a pixel at distance r from about kConcaveGain * sqrt(r).
constexpr int kConcaveGain = 12;

// Concave fold: a source off the frame along one axis is read from that axis'
// first column or row, not from the nearest edge.
int FoldOntoFirst(int source, int size) { return (source < 0 || source >= size) ? 0 : source; }

void BuildConvex(PixelMap& map) {
  const int w = map.width, h = map.height;
  const int cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y) {
    int32_t* row = map.source.data() + static_cast<size_t>(y) * w;
    const int dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const int dx = x - cx;
      const int d2 = dx * dx + dy * dy;
      if (d2 >= kLensRadius * kLensRadius) {
        row[x] = y * w + x;  // outside the lens: the pixel keeps its colour
        continue;
      }
      // The offsets are halved (truncating toward zero) before scaling, and
      // the root is taken before the division: either change moves pixels.
      const double s = std::sqrt(static_cast<double>(d2)) / kLensDivisor;
      const int sx = cx + static_cast<int>(s * (dx / 2));
      const int sy = cy + static_cast<int>(s * (dy / 2));
      row[x] = sy * w + sx;
    }
  }
}

void BuildConcave(PixelMap& map) {
  const int w = map.width, h = map.height;
  const int cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y) {
    int32_t* row = map.source.data() + static_cast<size_t>(y) * w;
    const int dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const int dx = x - cx;
      const int d2 = dx * dx + dy * dy;
      const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      // The source distance grows from the truncated distance, not from sqrt(d2).
      const int r = static_cast<int>(std::sqrt(static_cast<double>(d2)));
      const int k = static_cast<int>(std::sqrt(static_cast<double>(r)) * kConcaveGain);
      const int sx = FoldOntoFirst(cx + static_cast<int>(std::cos(theta) * k), w);
      const int sy = FoldOntoFirst(cy + static_cast<int>(std::sin(theta) * k), h);
      row[x] = sy * w + sx;
    }
  }
}

}  // namespace

// Magnifies the middle of the frame inside a lens of radius kLensRadius.
void ConvexMirror(cv::Mat& frame) { ApplyMap(frame, CachedMap(BuildConvex, frame.cols, frame.rows, 0)); }

// Squeezes the middle of the frame and stretches the rest outwards.
void ConcaveMirror(cv::Mat& frame) { ApplyMap(frame, CachedMap(BuildConcave, frame.cols, frame.rows, 0)); }

}  // namespace plix
