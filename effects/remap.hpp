// Geometric effects as pure remappings: every output pixel takes the colour of
// one source pixel of the frame as it was before the call. The mapping depends
// only on the frame size and the effect's argument, so it is built once into a
// table of source offsets and then applied as a gather over rows.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// Source of each output pixel of a width x height frame, row-major: the index
// y * width + x of its source pixel (the pixel's own index where it keeps its colour).
struct PixelMap {
  int width = 0;
  int height = 0;
  int argument = 0;
  std::vector<int32_t> source;
};

// Fills map.source (already sized width x height) for map.width, map.height and map.argument.
using MapBuilder = void (*)(PixelMap& map);

// The table of a builder for a frame size and argument, built on first use and
// kept among the few most recently used ones (a camera keeps its size).
const PixelMap& CachedMap(MapBuilder build, int width, int height, int argument);

// Rewrites every pixel of a CV_8UC3 frame with its source pixel from a
// snapshot of the frame taken before any write.
void ApplyMap(cv::Mat& frame, const PixelMap& map);

}  // namespace plix
