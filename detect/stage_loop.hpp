// What a window is worth: the cascade's stumps laid out as offsets into an
// integral, the library's variance test, and its stage loop for one window.
// Every scan, portable or vector, ends a window's evaluation here.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// Low bits of the vector path's fixed-point leaves in a wide stage.
constexpr int kLowBits = 20;

// A stump with its feature's rectangles as offsets from a window's top-left
// corner, in integrals of one row step: corner[r] holds the four corners of
// rectangle r in the order they are summed (+ - - +). For the vector path the
// leaves' difference left - right is also kept in fixed point: whole when the
// stage is narrow, else split in a high part and kLowBits low bits.
struct HaarStump {
  int32_t corner[3][4];
  float weight[3];
  float threshold, left, right;
  int32_t difference, differenceHigh, differenceLow;
};

struct HaarStage {
  int first, count;
  float threshold;
  // The vector path rejects when the sum of the chosen leaves' differences
  // from the right leaves, in fixed point, is below this; narrow when the
  // sum fits in 32 bits.
  int64_t fixedLimit;
  bool narrow;
};

// What one level's scan reads: its integrals and the cascade laid out for their row step.
struct LevelIntegrals {
  const int32_t* sum;
  const int32_t* squares;
  const HaarStump* stumps;
  const std::vector<HaarStage>* stages;
  int32_t norm[4];  // corners of the variance rectangle
  double area;      // its area
};

// The corners of a rectangle in an integral of the given row step, in the
// order they are summed. In a split integral (see SplitColumns) the even
// columns come first in each row and the odd ones from its middle on.
void Corners(const cv::Rect& r, int rowStep, bool split, int32_t* corner);

// Splits each row of an integral into its even and its odd columns, so that
// windows two apart read their values at neighbouring addresses. A window's
// offsets then hold in the split integral too, from column x / 2 of its row.
void SplitColumns(int32_t* integral, cv::Size size, int rowStep, std::vector<int32_t>& row);

// The library adds a stage's float leaves in double; when that sum is exact,
// sets the stage's fixed-point limit and its stumps' differences for the
// vector path. False when the sums are not exact or would not fit.
bool FixedPointSums(const std::vector<float>& leaves, HaarStage* stage, HaarStump* stumps);

// The sum of the integral over four corners, wrapping like the library's int arithmetic.
inline int32_t CornerSum(const int32_t* p, const int32_t* corner) {
  const uint32_t s = static_cast<uint32_t>(p[corner[0]]) - static_cast<uint32_t>(p[corner[1]]) -
                     static_cast<uint32_t>(p[corner[2]]) + static_cast<uint32_t>(p[corner[3]]);
  return static_cast<int32_t>(s);
}

// The feature's value in float, the third rectangle counting only when it weighs something.
inline float FeatureValue(const HaarStump& s, const int32_t* window) {
  float value = s.weight[0] * static_cast<float>(CornerSum(window, s.corner[0])) +
                s.weight[1] * static_cast<float>(CornerSum(window, s.corner[1]));
  if (s.weight[2] != 0.0f) value += s.weight[2] * static_cast<float>(CornerSum(window, s.corner[2]));
  return value;
}

// The stages from `first` on for the window at offset `at`, whose variance
// factor is `factor`: 1 accepted, else minus the stage that rejected it.
inline int StagesFrom(const LevelIntegrals& s, int at, float factor, int first) {
  const int32_t* window = s.sum + at;
  const std::vector<HaarStage>& stages = *s.stages;
  for (int i = first; i < static_cast<int>(stages.size()); ++i) {
    // Float leaves add up in double, in order.
    double total = 0;
    const HaarStump* stump = s.stumps + stages[i].first;
    for (int k = 0; k < stages[i].count; ++k, ++stump) {
      const float value = FeatureValue(*stump, window) * factor;
      total += value < stump->threshold ? stump->left : stump->right;
    }
    if (total < stages[i].threshold) return -i;
  }
  return 1;
}

// The library's verdict on the window at offset `at`: 1 accepted; 0 rejected
// by the first stage, which makes the scan skip the next window of the row;
// below 0 rejected by a later stage or by the variance test.
inline int Verdict(const LevelIntegrals& s, int at) {
  const int32_t sum = CornerSum(s.sum + at, s.norm);
  // The squared integral is 32 bits wide; its difference is read unsigned.
  const uint32_t squares = static_cast<uint32_t>(CornerSum(s.squares + at, s.norm));
  const double nf = s.area * squares - static_cast<double>(sum) * sum;
  if (!(nf > 0.)) return -1;
  const float factor = static_cast<float>(1. / std::sqrt(nf));
  if (!(s.area * factor < 1e-1)) return -1;  // too flat to be a face
  return StagesFrom(s, at, factor, 0);
}

}  // namespace plix
