// The noise effect's dots. They depend only on the frame size and the grid
// step, never on the picture, so they are worked out once and kept.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// The five dot colours as (blue, green, red): white, blue, green, red, black.
constexpr uchar kNoiseColors[5][3] = {
    {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0},
};

// A plus-shaped dot centred on a grid point. Its upper and left neighbours are
// always inside the frame; the lower and right ones only where flagged.
struct NoiseDot {
  int row, col;
  int colour;  // index into kNoiseColors
  bool below, right;
};

// The dots of a width x height frame for a grid step, in drawing order, with
// the number of grid points visited and the draw counter's value at the end.
struct NoisePattern {
  int width = 0;
  int height = 0;
  int step = 0;
  int gridPoints = 0;
  int counter = 0;
  std::vector<NoiseDot> dots;
};

// The pattern for a frame size and a positive step, built on first use and kept
// among the few most recently used ones.
const NoisePattern& CachedNoisePattern(int width, int height, int step);

}  // namespace plix
