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

// What a lens mapping needs of the frame.
struct Lens {
  int width, height;
  int cx, cy;  // the centre: the middle pixel, or the one just right of (below) the middle
};

// Source of the pixel at offset (dx, dy) from the centre: itself outside the
// lens, else between the centre and the pixel, about d * d / 400 from the centre.
cv::Point ConvexSource(const Lens& lens, int dx, int dy) {
  const int d2 = dx * dx + dy * dy;
  if (d2 >= kLensRadius * kLensRadius) return {lens.cx + dx, lens.cy + dy};  // outside the lens
  // The offsets are halved (truncating toward zero) before scaling, and the
  // root is taken before the division: either change moves pixels.
  const double s = std::sqrt(static_cast<double>(d2)) / kLensDivisor;
  return {lens.cx + static_cast<int>(s * (dx / 2)), lens.cy + static_cast<int>(s * (dy / 2))};
}

// Source of the pixel at offset (dx, dy) from the centre: in its direction at
// about kConcaveGain * sqrt(distance), folded onto the first row or column.
cv::Point ConcaveSource(const Lens& lens, int dx, int dy) {
  const int d2 = dx * dx + dy * dy;
  const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  // The source distance grows from the truncated distance, not from sqrt(d2).
  const int r = static_cast<int>(std::sqrt(static_cast<double>(d2)));
  const int k = static_cast<int>(std::sqrt(static_cast<double>(r)) * kConcaveGain);
  return {FoldOntoFirst(lens.cx + static_cast<int>(std::cos(theta) * k), lens.width),
          FoldOntoFirst(lens.cy + static_cast<int>(std::sin(theta) * k), lens.height)};
}

// Fills the table of a lens from its mapping of offsets from the centre to a source pixel.
template <cv::Point (*SourceOf)(const Lens&, int dx, int dy)>
void BuildLens(PixelMap& map) {
  const Lens lens{map.width, map.height, map.width / 2, map.height / 2};
  for (int y = 0; y < lens.height; ++y) {
    int32_t* row = map.source.data() + static_cast<size_t>(y) * lens.width;
    for (int x = 0; x < lens.width; ++x) {
      const cv::Point s = SourceOf(lens, x - lens.cx, y - lens.cy);
      row[x] = s.y * lens.width + s.x;
    }
  }
}

}  // namespace

// Magnifies the middle of the frame inside a lens of radius kLensRadius.
void ConvexMirror(cv::Mat& frame) { ApplyMap(frame, CachedMap(BuildLens<ConvexSource>, frame.cols, frame.rows, 0)); }

// Squeezes the middle of the frame and stretches the rest outwards.
void ConcaveMirror(cv::Mat& frame) { ApplyMap(frame, CachedMap(BuildLens<ConcaveSource>, frame.cols, frame.rows, 0)); }

}  // namespace plix
