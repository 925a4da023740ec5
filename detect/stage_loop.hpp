// What a window is worth: the cascade's stumps laid out as offsets into an
// integral, the library's variance test and stage loop for one window, and
// the fixed-point form of the stages and the integer feature values that the
// vector path works with instead.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "detect/cascade_file.hpp"

namespace plix {

// Low bits of the vector path's fixed-point leaves in a wide stage.
constexpr int kLowBits = 20;

// How the vector path works out a stump's feature value. The float kinds do
// it as the library does; the integer kinds, for features of weights -1, 2
// and 3 whose sums are exact in float (see KindOf), add the integral's values
// at the feature's distinct corners as integers, each corner read once:
// an edge (-1, 2) has six, a line (-1, 3) eight, a checker (-1, 2, 2) nine.
enum class StumpKind { kThreeRects, kTwoRects, kEdge, kLine, kChecker, kCheckerNegated };
constexpr int kStumpKinds = 6;
constexpr int kMostPoints = 9;

// The kind of a stump with this feature; for edges and checkers also its
// distinct corners, in the order the vector path reads them (a line reads its
// rectangles' corners).
StumpKind KindOf(const CascadeData::Feature& feature, cv::Point* points);

// A stump with its feature's rectangles as offsets from a window's top-left
// corner, in integrals of one row step: corner[r] holds the four corners of
// rectangle r in the order they are summed (+ - - +). For the vector path the
// leaves' difference left - right is also kept in fixed point: whole when the
// stage is narrow, else split in a high part and kLowBits low bits.
struct HaarStump {
  int32_t corner[3][4];
  int32_t point[kMostPoints];  // an edge's or a checker's distinct corners, see KindOf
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
  // With exact sums the stage's stumps are grouped by kind, in the order of
  // StumpKind: those of kind k end at first + kindEnd[k].
  int kindEnd[kStumpKinds];
};

// What one level's scan reads: its integrals and the cascade laid out for their row step.
struct LevelIntegrals {
  const int32_t* sum;
  const int32_t* squares;
  const HaarStump* stumps;
  // The vector path's, for groups of eight windows starting at an even or an
  // odd multiple of eight columns: reads that would straddle two cache lines
  // go to a copy of the sums eight values further on.
  const HaarStump* aligned[2];
  const std::vector<HaarStage>* stages;
  int32_t norm[4];  // corners of the variance rectangle
  double area;      // its area
};

// The library adds a stage's float leaves in double; when that sum is exact,
// sets the stage's fixed-point limit and its stumps' differences for the
// vector path. False when the sums are not exact or would not fit.
bool FixedPointSums(const std::vector<float>& leaves, HaarStage* stage, HaarStump* stumps);

// The library's verdict on the window at offset `at`: 1 accepted; 0 rejected
// by the first stage, which makes the scan skip the next window of the row;
// below 0 rejected by a later stage or by the variance test.
int Verdict(const LevelIntegrals& s, int at);

}  // namespace plix
