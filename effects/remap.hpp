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

// The frame size and effect argument a mapping is made for.
struct MapShape {
  int width = 0;
  int height = 0;
  int argument = 0;
};

// Fills the sources of the rows [first, last) of a shape, row-major from
// sources[0]: for each pixel the index y * width + x of its source pixel (the
// pixel's own index where it keeps its colour). Rows do not depend on one
// another, so they may be filled in any order, on any thread.
using MapBuilder = void (*)(const MapShape& shape, int first, int last, int32_t* sources);

// Source of each output pixel of a width x height frame, row-major.
struct PixelMap : MapShape {
  std::vector<int32_t> source;
  GatherPlan plan;  // filled by PlanGather once `source` is complete
};

// The whole table of a builder for a shape, planned, its rows built on every core.
PixelMap BuildMap(MapBuilder build, const MapShape& shape);

// Derives map.plan from map.source.
void PlanGather(PixelMap& map);

// The table of a builder for a frame size and argument, built and planned on
// first use and kept among the few most recently used ones (a camera keeps its size).
const PixelMap& CachedMap(MapBuilder build, int width, int height, int argument);

// Rewrites every pixel of a CV_8UC3 frame with its source pixel from the frame
// as it was before any write. The map must have been planned.
void ApplyMap(cv::Mat& frame, const PixelMap& map);

// Which rows the pixels of a row may take their colour from.
enum class MapReach { kAnyRow, kOwnRow };

// Rewrites a CV_8UC3 frame with the mapping of build for its size and argument.
// The first frame of a size on this thread is worked straight from a copy of
// it, on every core, as building the table would cost more than one frame;
// from the second on, the table is built once and kept (CachedMap).
void Remap(cv::Mat& frame, MapBuilder build, int argument, MapReach reach = MapReach::kAnyRow);

// Forgets the sizes seen and the tables kept on this thread: the next frame
// of any size counts as a first one.
void ForgetMaps();

}  // namespace plix
