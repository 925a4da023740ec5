#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/effects.hpp"
#include "effects/pixel.hpp"
#include "effects/remap.hpp"

namespace plix {

namespace {

// The swirl's disk: its centre and radius.
struct Disk {
  int cX, cY, R;
};

// The disk of a shape. Of its own, the disk of radius min(W, H) / 2 touches
// the frame's top and left edges. Following a face, it is centred on the face
// with twice the face's radius, or on the frame's centre without one, and
// shrunk to lie inside the frame.
Disk DiskOf(const MapShape& shape) {
  const int W = shape.width, H = shape.height;
  if (!shape.focused) {
    const int R = std::min(W, H) / 2;
    return Disk{R, R, R};
  }
  const int cX = shape.focus.centre.x, cY = shape.focus.centre.y;
  int64_t R = std::min({cX, cY, W - 1 - cX, H - 1 - cY});
  if (shape.focus.radius != kNoFace) R = std::min(R, 2 * int64_t{shape.focus.radius});
  return Disk{cX, cY, static_cast<int>(std::max<int64_t>(R, 0))};
}

}  // namespace

// Rows of the swirl's table. Inside the disk each pixel reads its offset from
// the centre turned by an angle that is zero on the rim. The centre row, the
// rim, the square's corners outside the disk and everything beyond the square
// keep their own pixels.
//
// Every pixel of the frame that is written reads its own source in the same
// step, so no colour carries over from an earlier pixel: strictly inside the
// disk the turned offset is shorter than R (d2 < R * R gives a length below
// R - 1 / (2R), far beyond rounding error), so the truncated source lies
// within R - 1 of the centre, inside the frame whenever the disk's square
// reaches no farther out than one row or column past it; on the rim the angle
// is exactly 0 and the source is the pixel itself. Hence a plain table is exact.
void SwirlMap(const MapShape& shape, int first, int last, PixelIndex* sources) {
  const int W = shape.width, H = shape.height;
  const auto [cX, cY, R] = DiskOf(shape);
  // With R = 0 only the centre row would be visited, and it is skipped: A is never used.
  const double A = R > 0 ? 200 / (std::sqrt(R) * R) : 0;
  // The angle depends only on the distance, so columns cX - dx and cX + dx of
  // a row share it: it is worked out on the left half and kept for the right.
  std::vector<double> cosines(R + 1), sines(R + 1);
  for (int r = first; r < last; ++r) {
    PixelIndex* row = sources + static_cast<size_t>(r - first) * W;
    for (int c = 0; c < W; ++c) row[c] = PixelIndex{r} * W + c;
    // Row and column cY + R or cX + R lie outside the frame when they equal H
    // or W; the loops stop inside it.
    if (r == cY || r < cY - R || r > cY + R) continue;
    for (int c = cX - R; c <= cX + R && c < W; ++c) {
      const int dy = r - cY, dx = c - cX;
      // 64 bits: the squares of a disk's offsets pass 32 from a radius of 32,768 on.
      const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
      const double dist = std::sqrt(static_cast<double>(d2));
      if (!(dist <= R)) continue;
      double& cosine = cosines[dx < 0 ? -dx : dx];
      double& sine = sines[dx < 0 ? -dx : dx];
      if (dx <= 0) {
        const double theta = 200 / (std::sqrt(dist) * dist) - A;
        cosine = std::cos(theta);
        sine = std::sin(theta);
      }
      // The grouping of each sum is deliberate: regrouping moves pixels.
      const int sr = static_cast<int>(dy * cosine + (cY - dx * sine));
      const int sc = static_cast<int>(dy * sine + (dx * cosine + cX));
      CV_Assert(InImage(sr, sc, W, H));
      row[c] = PixelIndex{sr} * W + sc;
    }
  }
}

// Winds the picture inside the disk inscribed in the top-left square into a whirl.
void Swirl(cv::Mat& frame) { Remap(frame, SwirlMap, ShapeOf(frame, 0)); }

}  // namespace plix
