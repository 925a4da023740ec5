// Geometric effects as pure remappings: every output pixel takes the colour of
// one source pixel of the frame as it was before the call. The mapping depends
// only on the frame size and the effect's argument, so it is built once into a
// table of source offsets and then applied as a gather over rows.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// How ApplyMap carries out a table; derived from the source table by PlanGather.
struct GatherPlan {
  // 3 * source of every pixel: the byte offset of its source in a frame without row padding.
  std::vector<uint32_t> offsets;
  // Runs [begin, end) of columns whose pixels change, row after row; row y's
  // runs are the pairs from runStart[y] to runStart[y + 1].
  std::vector<int32_t> runs;
  std::vector<int32_t> runStart;
  // Rows in an order in which every row is rewritten only after all other rows
  // that read from it, and the rows left over, which read one another in a circle.
  std::vector<int32_t> inPlaceOrder;
  std::vector<int32_t> circleRows;
  // Per row: some pixel of the row takes its colour from another pixel of the same row.
  std::vector<uint8_t> readsOwnRow;
};

// Source of each output pixel of a width x height frame, row-major: the index
// y * width + x of its source pixel (the pixel's own index where it keeps its colour).
struct PixelMap {
  int width = 0;
  int height = 0;
  int argument = 0;
  std::vector<int32_t> source;
  GatherPlan plan;  // filled by PlanGather once `source` is complete
};

// Fills map.source (already sized width x height) for map.width, map.height and map.argument.
using MapBuilder = void (*)(PixelMap& map);

// Derives map.plan from map.source.
void PlanGather(PixelMap& map);

// The table of a builder for a frame size and argument, built and planned on
// first use and kept among the few most recently used ones (a camera keeps its size).
const PixelMap& CachedMap(MapBuilder build, int width, int height, int argument);

// Rewrites every pixel of a CV_8UC3 frame with its source pixel from the frame
// as it was before any write. The map must have been planned.
void ApplyMap(cv::Mat& frame, const PixelMap& map);

}  // namespace plix
