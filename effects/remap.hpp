// Geometric effects as pure remappings: every output pixel takes the colour of
// one source pixel of the frame as it was before the call. The mapping depends
// only on the frame size and the effect's argument; it is gathered from a
// snapshot of the frame, row by row, either from a table kept by the caller or
// from sources worked out afresh for each band of rows.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "effects/faces.hpp"
#include "effects/frame_pool.hpp"
#include "effects/recent_cache.hpp"

namespace plix {

// The index y * width + x of a pixel: 64 bits, as a frame may hold more than 2^31 pixels.
using PixelIndex = int64_t;
// The byte offset of a pixel in a frame without row padding, 3 or 4 times its
// index: 64 bits, as 32 end at 1,431,655,766 pixels of 3 bytes.
using PixelOffset = uint64_t;

// The byte offset of the pixel of that index, in a frame of pixels of that many bytes.
constexpr PixelOffset OffsetOf(PixelIndex index, int pixelBytes = 3) {
  return static_cast<PixelOffset>(pixelBytes) * static_cast<PixelOffset>(index);
}

// The frame size and effect argument a mapping is made for, and for a lens
// that follows the faces the point it centres on.
struct MapShape {
  int width = 0;
  int height = 0;
  int argument = 0;
  bool focused = false;  // the lens centres on focus instead of its own centre
  Focus focus = {};
};

// The shape of a frame's mapping with that argument, centred on focus when one is given.
MapShape ShapeOf(const cv::Mat& frame, int argument, const Focus* focus = nullptr);

// Fills the sources of the rows [first, last) of a shape, row-major from
// sources[0]: for each pixel the index y * width + x of its source pixel (the
// pixel's own index where it keeps its colour). Rows do not depend on one
// another, so they may be filled in any order, on any thread.
using MapBuilder = void (*)(const MapShape& shape, int first, int last, PixelIndex* sources);

// A mapping ready to apply to frames of its shape and pixel size.
struct PixelMap : MapShape {
  int pixelBytes = 3;  // 3 for BGR frames, 4 for BGRA ones
  // The byte offset of every pixel's source.
  std::vector<PixelOffset> offsets;
  // Runs [begin, end) of columns whose pixels change, row after row; row y's
  // runs are the pairs from runStart[y] to runStart[y + 1].
  std::vector<int32_t> runs;
  std::vector<PixelIndex> runStart;
};

// The table of a builder for a shape and frames of pixels of that many bytes, its rows built on every core.
PixelMap BuildMap(MapBuilder build, const MapShape& shape, int pixelBytes = 3);

// Rewrites every pixel of a CV_8UC3 frame with its source pixel under the
// mapping of build for shape (the frame's, see ShapeOf), from the frame as it
// was before the call; a CV_8UC4 frame's pixels take their source's first
// three bytes and keep their fourth. With a table (which must be build's, for
// this shape and pixel size) the sources are read from it; without one they
// are worked out band by band and nothing is kept. A CV_8UC4 frame may be
// given its pixels as they were in `before` (continuous, apart from the frame),
// whose bytes it then takes whatever it holds, instead of a snapshot of itself;
// a pool, when given, lends the snapshot's buffer.
void Remap(cv::Mat& frame, MapBuilder build, const MapShape& shape, const PixelMap* table = nullptr,
           const cv::Mat* before = nullptr, FramePool* pool = nullptr);

// The tables a caller keeps for the frames it remaps, such as the live view,
// whose camera keeps its size: the few most recently used shapes.
class RemapTables {
 public:
  // pool, when given, lends the buffers of the frames' snapshots; it is not owned.
  explicit RemapTables(FramePool* pool = nullptr) : pool_(pool) {}

  // Remap with a kept table. The first frame of a shape is remapped without
  // one: building the table costs about as much as a frame, and a caller that
  // sees the shape once (a one-off render) then holds no table at all. The
  // table is built when the shape comes again. Frames of more than
  // kTablePixels are always remapped without one: their table would hold
  // several times the frame itself.
  void Remap(cv::Mat& frame, MapBuilder build, const MapShape& shape, const cv::Mat* before = nullptr);

  // 3840 x 2160 and a little more: about 100 MB of table at most.
  static constexpr int64_t kTablePixels = int64_t{1} << 23;

 private:
  using Key = std::tuple<MapBuilder, std::tuple<int, int, int, bool, int, int, int>, int>;
  static constexpr size_t kKept = 4;
  RecentlyUsed<Key, PixelMap> tables_{kKept};
  RecentlyUsed<Key, bool> seen_{kKept};
  FramePool* pool_;
};

}  // namespace plix
