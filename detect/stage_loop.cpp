#include "detect/stage_loop.hpp"

#include <algorithm>
#include <cmath>

namespace plix {

void Corners(const cv::Rect& r, int rowStep, bool split, int32_t* corner) {
  auto column = [&](int x) { return split ? (x >> 1) + (x & 1) * (rowStep / 2) : x; };
  corner[0] = column(r.x) + rowStep * r.y;
  corner[1] = column(r.x + r.width) + rowStep * r.y;
  corner[2] = column(r.x) + rowStep * (r.y + r.height);
  corner[3] = column(r.x + r.width) + rowStep * (r.y + r.height);
}

void SplitColumns(int32_t* integral, cv::Size size, int rowStep, std::vector<int32_t>& row) {
  row.resize(size.width);
  for (int y = 0; y < size.height; ++y) {
    int32_t* p = integral + static_cast<size_t>(y) * rowStep;
    std::copy(p, p + size.width, row.begin());
    for (int x = 0; x < size.width; ++x) p[(x >> 1) + (x & 1) * (rowStep / 2)] = row[x];
  }
}

// The library adds a stage's float leaves in double. When every partial sum
// is a multiple of the smallest leaf's last mantissa bit and small enough for
// double's 53 bits, each addition is exact, and so is the sum in any order:
// then the leaves are taken as integers in units of that bit. Sets the stage's
// fixed-point limit and its stumps' differences; false when the sums are not
// exact or would not fit.
bool FixedPointSums(const std::vector<float>& leaves, HaarStage* stage, HaarStump* stumps) {
  const int first = stage->first, end = stage->first + stage->count;
  int unit = 0;  // exponent of the smallest bit
  bool any = false;
  for (int i = 2 * first; i < 2 * end; ++i) {
    if (leaves[i] == 0.f) continue;
    const int bit = std::max(std::ilogb(leaves[i]) - 23, -149);
    unit = any ? std::min(unit, bit) : bit;
    any = true;
  }
  auto fixed = [&](double v) { return static_cast<int64_t>(std::ldexp(v, -unit)); };
  double bound = 0;
  for (int i = first; i < end; ++i) {
    bound += std::ldexp(std::max(std::fabs(leaves[2 * i]), std::fabs(leaves[2 * i + 1])), -unit);
  }
  if (bound >= 0x1p50) return false;
  int64_t rights = 0, highs = 0, lows = 0, whole = 0;
  for (int i = first; i < end; ++i) {
    const int64_t right = fixed(leaves[2 * i + 1]);
    const int64_t difference = fixed(leaves[2 * i]) - right;
    HaarStump& s = stumps[i];
    rights += right;
    whole += std::abs(difference);
    s.difference = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, difference)));
    s.differenceHigh = static_cast<int32_t>(difference >> kLowBits);
    s.differenceLow = static_cast<int32_t>(difference & ((1 << kLowBits) - 1));
    highs += std::abs(static_cast<int64_t>(s.differenceHigh));
    lows += s.differenceLow;
  }
  if (highs >= INT32_MAX || lows >= INT32_MAX) return false;
  // Integer sums s: s < t exactly when s < ceil(t).
  const double limit = std::ceil(std::ldexp(static_cast<double>(stage->threshold), -unit));
  stage->fixedLimit = static_cast<int64_t>(std::max(-0x1p61, std::min(0x1p61, limit))) - rights;
  // One 32-bit sum serves when no sum can reach the ends of its range; the
  // limit is then pulled inside the range without changing any comparison.
  stage->narrow = whole < INT32_MAX;
  if (stage->narrow) stage->fixedLimit = std::max<int64_t>(-INT32_MAX, std::min<int64_t>(INT32_MAX, stage->fixedLimit));
  return true;
}

}  // namespace plix
