#include "detect/stage_loop.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace plix {

namespace {

// The sum of the integral over four corners, wrapping like the library's int arithmetic.
int32_t CornerSum(const int32_t* p, const int32_t* corner) {
  const uint32_t s = static_cast<uint32_t>(p[corner[0]]) - static_cast<uint32_t>(p[corner[1]]) -
                     static_cast<uint32_t>(p[corner[2]]) + static_cast<uint32_t>(p[corner[3]]);
  return static_cast<int32_t>(s);
}

// The feature's value in float, the third rectangle counting only when it weighs something.
float FeatureValue(const HaarStump& s, const int32_t* window) {
  float value = s.weight[0] * static_cast<float>(CornerSum(window, s.corner[0])) +
                s.weight[1] * static_cast<float>(CornerSum(window, s.corner[1]));
  if (s.weight[2] != 0.0f) value += s.weight[2] * static_cast<float>(CornerSum(window, s.corner[2]));
  return value;
}

}  // namespace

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

namespace {

// The coefficient of each distinct corner, slot by slot, in the order the
// vector path reads an edge or a checker: 2 (p0 - p1) + (p2 - p3) + (p4 - p5);
// 2 (p1 + p2 + p3 + p4) - (p5 + p6 + p7 + p8) - 4 p0, and its negation.
struct Layout {
  StumpKind kind;
  std::vector<int> coefficients;
};
const Layout kLayouts[] = {
    {StumpKind::kEdge, {2, -2, 1, -1, 1, -1}},
    {StumpKind::kChecker, {-4, 2, 2, 2, 2, -1, -1, -1, -1}},
    {StumpKind::kCheckerNegated, {4, -2, -2, -2, -2, 1, 1, 1, 1}},
};

}  // namespace

// The library works a feature out in float: each rectangle's integer sum
// times its weight, added in order. With integer weights and every sum of
// products below 2^24 in magnitude, each product and partial sum is an
// integer float holds exactly, so the value is the integer sum itself, which
// is also the sum of the integral's values at the corners times the weights
// of the rectangles meeting there, in any order, even wrapping in 32 bits. A
// rectangle's sum is at most its area times 255.
StumpKind KindOf(const CascadeData::Feature& feature, cv::Point* points) {
  const bool three = feature.rects[2].weight != 0.0f;
  const StumpKind plain = three ? StumpKind::kThreeRects : StumpKind::kTwoRects;
  double bound = 0;
  for (const CascadeData::Rect& r : feature.rects) {
    if (r.weight != std::round(r.weight)) return plain;
    bound += std::fabs(static_cast<double>(r.weight)) * r.width * r.height * 255;
  }
  const float w0 = feature.rects[0].weight, w1 = feature.rects[1].weight, w2 = feature.rects[2].weight;
  if (!(bound < 0x1p24) || w0 != -1.0f) return plain;
  if (!three && w1 == 3.0f) return StumpKind::kLine;
  if (!(three ? w1 == 2.0f && w2 == 2.0f : w1 == 2.0f)) return plain;
  std::vector<std::pair<cv::Point, int>> corners;  // distinct, with their coefficients
  for (const CascadeData::Rect& r : feature.rects) {
    const int w = static_cast<int>(r.weight);
    for (const auto& [at, sign] : {std::make_pair(cv::Point(r.x, r.y), 1), {cv::Point(r.x + r.width, r.y), -1},
                                   {cv::Point(r.x, r.y + r.height), -1}, {cv::Point(r.x + r.width, r.y + r.height), 1}}) {
      if (w == 0) break;
      auto same = std::find_if(corners.begin(), corners.end(), [&](const auto& c) { return c.first == at; });
      if (same == corners.end()) same = corners.insert(corners.end(), {at, 0});
      same->second += sign * w;
    }
  }
  corners.erase(std::remove_if(corners.begin(), corners.end(), [](const auto& c) { return c.second == 0; }),
                corners.end());
  for (const Layout& layout : kLayouts) {
    if (layout.coefficients.size() != corners.size()) continue;
    std::vector<bool> taken(corners.size(), false);
    bool fits = true;
    for (size_t slot = 0; slot < layout.coefficients.size() && fits; ++slot) {
      fits = false;
      for (size_t c = 0; c < corners.size() && !fits; ++c) {
        if (taken[c] || corners[c].second != layout.coefficients[slot]) continue;
        taken[c] = fits = true;
        points[slot] = corners[c].first;
      }
    }
    if (fits) return layout.kind;
  }
  return plain;
}

int Verdict(const LevelIntegrals& s, int at) {
  const int32_t* window = s.sum + at;
  const int32_t sum = CornerSum(window, s.norm);
  // The squared integral is 32 bits wide; its difference is read unsigned.
  const uint32_t squares = static_cast<uint32_t>(CornerSum(s.squares + at, s.norm));
  const double nf = s.area * squares - static_cast<double>(sum) * sum;
  if (!(nf > 0.)) return -1;
  const float factor = static_cast<float>(1. / std::sqrt(nf));
  if (!(s.area * factor < 1e-1)) return -1;  // too flat to be a face

  const std::vector<HaarStage>& stages = *s.stages;
  const HaarStump* stump = s.stumps;
  for (int i = 0; i < static_cast<int>(stages.size()); ++i) {
    // Float leaves add up in double, in order.
    double total = 0;
    for (int k = 0; k < stages[i].count; ++k, ++stump) {
      const float value = FeatureValue(*stump, window) * factor;
      total += value < stump->threshold ? stump->left : stump->right;
    }
    if (total < stages[i].threshold) return -i;
  }
  return 1;
}

}  // namespace plix
