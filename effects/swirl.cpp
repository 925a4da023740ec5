#include <cmath>
#include <vector>

#include "effects/effects.hpp"
#include "effects/pixel.hpp"
#include "effects/remap.hpp"

namespace plix {

// Rows of the swirl's table. The disk of radius R = min(W, H) / 2 touches the
// frame's top and left edges; inside it each pixel reads its offset from the
// centre turned by an angle that is zero on the rim. The centre row, the rim,
// the square's corners outside the disk and everything beyond the square keep
// their own pixels.
//
// Every pixel of the frame that is written reads its own source in the same
// step, so no colour carries over from an earlier pixel: strictly inside the
// disk the turned offset is shorter than R (d2 < R * R gives a length below
// R - 1 / (2R), far beyond rounding error), so the truncated source lies in
// rows and columns 0 .. 2R - 1, all inside the frame; on the rim the angle is
// exactly 0 and the source is the pixel itself. Hence a plain table is exact.
void SwirlMap(const MapShape& shape, int first, int last, int32_t* sources) {
  const int W = shape.width, H = shape.height;
  const int m = W <= H ? W : H;
  const int R = m / 2;
  const int cY = R, cX = R;
  // With R = 0 only the centre row would be visited, and it is skipped: A is never used.
  const double A = R > 0 ? 200 / (std::sqrt(R) * R) : 0;
  // The angle depends only on the distance, so columns cX - dx and cX + dx of
  // a row share it: it is worked out on the left half and kept for the right.
  std::vector<double> cosines(R + 1), sines(R + 1);
  for (int r = first; r < last; ++r) {
    int32_t* row = sources + static_cast<size_t>(r - first) * W;
    for (int c = 0; c < W; ++c) row[c] = r * W + c;
    // Row and column 2R lie outside the frame when 2R equals H or W; the loops stop inside it.
    if (r == cY || r > 2 * R) continue;
    for (int c = 0; c <= 2 * R && c < W; ++c) {
      const int dy = r - cY, dx = c - cX;
      const int d2 = dx * dx + dy * dy;
      const double dist = std::sqrt(d2);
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
      row[c] = sr * W + sc;
    }
  }
}

// Winds the picture inside the disk inscribed in the top-left square into a whirl.
void Swirl(cv::Mat& frame) { Remap(frame, SwirlMap, 0); }

}  // namespace plix
