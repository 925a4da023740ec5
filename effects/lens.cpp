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

// Squared distance of an offset: 64 bits, as 32 end at 46,341 columns.
int64_t SquaredDistance(int dx, int dy) { return int64_t{dx} * dx + int64_t{dy} * dy; }

// Concave fold: a source off the frame along one axis is read from that axis'
// first column or row, not from the nearest edge.
int FoldOntoFirst(int source, int size) { return (source < 0 || source >= size) ? 0 : source; }

// What a lens mapping needs of the frame.
struct Lens {
  int width, height;
  int cx, cy;  // the centre: the middle pixel, or the one just right of (below) the middle, or the face followed
};

// Source of the pixel at offset (dx, dy) from the centre: itself outside the
// lens, else between the centre and the pixel, about d * d / 400 from the centre.
cv::Point ConvexSource(const Lens& lens, int dx, int dy) {
  const int64_t d2 = SquaredDistance(dx, dy);
  if (d2 >= kLensRadius * kLensRadius) return {lens.cx + dx, lens.cy + dy};  // outside the lens
  // The offsets are halved (truncating toward zero) before scaling, and the
  // root is taken before the division: either change moves pixels.
  const double s = std::sqrt(static_cast<double>(d2)) / kLensDivisor;
  return {lens.cx + static_cast<int>(s * (dx / 2)), lens.cy + static_cast<int>(s * (dy / 2))};
}

// Whether a product lies so near a whole number that a rounding error could
// carry it across: the bound is far above the 1e-11 the quotients below can
// be off by, and far below any gap between different products.
bool NearWhole(double v) { return std::abs(v - std::nearbyint(v)) < 1e-9; }

// Source of the pixel at offset (dx, dy) from the centre: in its direction at
// about kConcaveGain * sqrt(distance), folded onto the first row or column.
// The direction is the cosine and sine of atan2(dy, dx). Both are within
// 1e-15 of dx / d and dy / d, so wherever k times the quotient is not near a
// whole number the quotient truncates exactly as the library's cosine and sine
// would; near one, those decide.
cv::Point ConcaveSource(const Lens& lens, int dx, int dy) {
  const int64_t d2 = SquaredDistance(dx, dy);
  const double d = std::sqrt(static_cast<double>(d2));
  // The source distance grows from the truncated distance, not from sqrt(d2).
  const int r = static_cast<int>(d);
  const int k = static_cast<int>(std::sqrt(static_cast<double>(r)) * kConcaveGain);
  int ox = 0, oy = 0;  // k = 0 at the centre and next to it: any direction times 0
  if (k > 0) {
    const double along = dx / d * k, across = dy / d * k;
    if (NearWhole(along) || NearWhole(across)) {
      const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      ox = static_cast<int>(std::cos(theta) * k);
      oy = static_cast<int>(std::sin(theta) * k);
    } else {
      ox = static_cast<int>(along);
      oy = static_cast<int>(across);
    }
  }
  return {FoldOntoFirst(lens.cx + ox, lens.width), FoldOntoFirst(lens.cy + oy, lens.height)};
}

// Fills rows of a lens table from its mapping of offsets from the centre to a source pixel.
template <cv::Point (*SourceOf)(const Lens&, int dx, int dy)>
void LensMap(const MapShape& shape, int first, int last, PixelIndex* sources) {
  const cv::Point centre = shape.focused ? shape.focus.centre : cv::Point(shape.width / 2, shape.height / 2);
  const Lens lens{shape.width, shape.height, centre.x, centre.y};
  for (int y = first; y < last; ++y) {
    PixelIndex* row = sources + static_cast<size_t>(y - first) * lens.width;
    for (int x = 0; x < lens.width; ++x) {
      const cv::Point s = SourceOf(lens, x - lens.cx, y - lens.cy);
      row[x] = PixelIndex{s.y} * lens.width + s.x;
    }
  }
}

}  // namespace

void ConvexMap(const MapShape& shape, int first, int last, PixelIndex* sources) {
  LensMap<ConvexSource>(shape, first, last, sources);
}

void ConcaveMap(const MapShape& shape, int first, int last, PixelIndex* sources) {
  LensMap<ConcaveSource>(shape, first, last, sources);
}

// Magnifies the middle of the frame inside a lens of radius kLensRadius.
void ConvexMirror(cv::Mat& frame) { Remap(frame, ConvexMap, ShapeOf(frame, 0)); }

// Squeezes the middle of the frame and stretches the rest outwards.
void ConcaveMirror(cv::Mat& frame) { Remap(frame, ConcaveMap, ShapeOf(frame, 0)); }

}  // namespace plix
