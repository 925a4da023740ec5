// The faces of a frame as the effects that use them see them: the circles the
// marker drew, and the point a lens that follows the faces centres on.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// One face's circle: its centre and radius exactly as the marker drew it.
struct Circle {
  cv::Point centre;
  int radius = 0;
};
using Circles = std::vector<Circle>;  // in the marker's order

// Radius of a focus that is no face's: the frame's centre when it has none.
constexpr int kNoFace = -1;

// Where a lens that follows the faces centres: the largest circle, or the
// frame's centre (radius kNoFace) when there is none.
struct Focus {
  cv::Point centre;
  int radius = kNoFace;
};

// The largest circle (the first of the largest on a tie), or the centre of a
// width x height frame when there is none.
inline Focus FocusOn(const Circles& circles, int width, int height) {
  Focus focus{cv::Point(width / 2, height / 2), kNoFace};
  for (const Circle& c : circles) {
    if (c.radius > focus.radius) focus = Focus{c.centre, c.radius};
  }
  return focus;
}

}  // namespace plix
