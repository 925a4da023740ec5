#include <algorithm>
#include <cstdint>

#include "effects/effects.hpp"
#include "effects/remap.hpp"

namespace plix {

namespace {

// Sources of one row with distance factor k: the band samples the row at
// sx = trunc((j - c) * r + 0.5) and both side strips repeat the band's last sample.
void SqueezeRowSources(PixelIndex* row, int width, PixelIndex rowStart, double k, int m) {
  // k is held as a double before the division: m / k may fall just short of a
  // whole number and give c one less than the exact quotient.
  const int c = static_cast<int>(m / k);
  const double r = static_cast<double>(width + 1) / static_cast<double>(width + 1 - 2 * c);
  PixelIndex source = rowStart;  // the band is never empty: it keeps at least the waist
  for (int j = c; j < width - c; ++j) {
    source = rowStart + static_cast<int>((j - c) * r + 0.5);
    row[j] = source;
  }
  std::fill(row, row + c, source);
  std::fill(row + width - c, row + width, source);
}

}  // namespace

void SqueezeMap(const MapShape& shape, int first, int last, PixelIndex* sources) {
  const int W = shape.width, H = shape.height;
  // A waist narrower than one column would leave the middle row without a band
  // to take the side colour from.
  const int waist = std::max(shape.argument, 1);
  const int mid = H / 2;
  const int m = (W - waist) / 2;
  for (int y = first; y < last; ++y) {
    PixelIndex* row = sources + static_cast<size_t>(y - first) * W;
    const PixelIndex rowStart = PixelIndex{y} * W;
    // Rows are visited from row 1 on, so row 0 keeps its pixels unless it is the
    // middle row of a one-row frame; a frame no wider than the waist keeps them all.
    if ((y == 0 && mid > 0) || W - waist < 1) {
      for (int x = 0; x < W; ++x) row[x] = rowStart + x;
      continue;
    }
    // Row y above the middle and row H - y below it share their k.
    const double k = y < mid ? (H / 2.0) / y : (y == mid ? 1.0 : (H / 2.0) / (H - y));
    SqueezeRowSources(row, W, rowStart, k, m);
  }
}

// Pinches every row into a band centred on the row, narrowest on the middle row.
void Squeeze(cv::Mat& frame, int waist) { Remap(frame, SqueezeMap, ShapeOf(frame, waist)); }

}  // namespace plix
