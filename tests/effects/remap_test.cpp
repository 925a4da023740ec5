// The shared remapping machinery of the geometric effects.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "effects/effects.hpp"
#include "effects/remap.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

int builds = 0;  // calls that began with the first row

// Left-right mirror, shifted down by `argument` rows (wrapping), to tell arguments apart.
void BuildMirror(const MapShape& shape, int first, int last, PixelIndex* sources) {
  if (first == 0) ++builds;
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      *sources++ = ((y + shape.argument) % shape.height) * shape.width + (shape.width - 1 - x);
    }
  }
}

// Rows read rows nearer the middle row, which reads itself mirrored: rewritable in place.
void BuildTowardsMiddle(const MapShape& shape, int first, int last, PixelIndex* sources) {
  const int cy = shape.height / 2;
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      const int sy = cy + (y - cy) / 2;
      *sources++ = sy * shape.width + (sy == y ? shape.width - 1 - x : x);
    }
  }
}

// Every other pixel keeps its colour; the rest read the pixel before them, or the last one of the row.
void BuildEveryOther(const MapShape& shape, int first, int last, PixelIndex* sources) {
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      const int own = y * shape.width + x;
      *sources++ = (x + y) % 2 ? own : (x > 0 ? own - 1 : own + shape.width - 1);
    }
  }
}

// Every pixel reads the frame's final pixel.
void BuildAllFromLast(const MapShape& shape, int first, int last, PixelIndex* sources) {
  std::fill(sources, sources + static_cast<size_t>(last - first) * shape.width, shape.width * shape.height - 1);
}

// The whole table of sources of a builder for a shape.
std::vector<PixelIndex> Sources(MapBuilder build, const MapShape& shape) {
  std::vector<PixelIndex> sources(static_cast<size_t>(shape.width) * shape.height);
  build(shape, 0, shape.height, sources.data());
  return sources;
}

// The literal gather: each pixel from its source in the untouched picture.
cv::Mat Gathered(const cv::Mat& picture, MapBuilder build, int argument) {
  const std::vector<PixelIndex> sources = Sources(build, MapShape{picture.cols, picture.rows, argument});
  cv::Mat out(picture.size(), picture.type());
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const PixelIndex s = sources[y * picture.cols + x];
      out.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>(s / picture.cols, s % picture.cols);
    }
  }
  return out;
}

struct Case {
  const char* name;
  MapBuilder build;
  int argument;
};
const Case kCases[] = {
    {"mirror", BuildMirror, 0},
    {"mirror, rows rotated", BuildMirror, 1},  // rows read one another in a circle
    {"towards the middle", BuildTowardsMiddle, 0},
    {"every other pixel", BuildEveryOther, 0},
    {"all from the final pixel", BuildAllFromLast, 0},  // four bytes read from there would pass the frame
};
const cv::Size kSizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {64, 3}, {33, 34}, {40, 19}, {300, 230}};

// Pixels move one at a time, or eight at a time with AVX2.
class RemapPath : public test::OnEachInstructionSet {};

TEST_P(RemapPath, GathersFromTheFrameAsItWasAndLeavesPaddingAlone) {
  for (const Case& c : kCases) {
    for (cv::Size size : kSizes) {
      const cv::Mat picture = StructuredPicture(size.width, size.height);
      const cv::Mat expected = Gathered(picture, c.build, c.argument);
      const PixelMap table = BuildMap(c.build, MapShape{size.width, size.height, c.argument});
      // Sources worked out afresh and read from a table, on an exactly sized
      // frame and on views with padded rows.
      for (const PixelMap* from : {static_cast<const PixelMap*>(nullptr), &table}) {
        for (int pad : {0, 1, 64}) {
          PaddedFrame frame(picture, pad);
          Remap(frame.view, c.build, ShapeOf(frame.view, c.argument), from);
          const char* how = from ? "table" : "afresh";
          EXPECT_TRUE(SamePixels(expected, frame.view)) << c.name << " " << size << " pad " << pad << " " << how;
          EXPECT_TRUE(frame.SentinelIntact()) << c.name << " " << size << " pad " << pad << " " << how;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, RemapPath, ::testing::Values(InstructionSet::kSse2, InstructionSet::kAvx2),
                         test::InstructionSetParamName);

// Offsets and sources of frames past 32 bits: a byte offset from 1,431,655,766
// pixels on, a pixel index from 2^31 on. The last row of a 50,000 x 60,000
// frame keeps its pixels under the convex mirror (far outside the lens), the
// squeeze (its factor makes no side strips) and the swirl (below its square).
TEST(Remap, OffsetsAndSourcesPass32Bits) {
  static_assert(sizeof(PixelOffset) == 8 && sizeof(PixelIndex) == 8);
  EXPECT_EQ(4'294'967'295u, OffsetOf(1'431'655'765));
  EXPECT_EQ(4'294'967'298u, OffsetOf(1'431'655'766));
  EXPECT_EQ(6'442'450'941u, OffsetOf(2'147'483'647));
  EXPECT_EQ(7'499'999'997u, OffsetOf(2'499'999'999));
  const MapShape shape{50000, 60000, 10};
  for (MapBuilder build : {ConvexMap, SqueezeMap, SwirlMap}) {
    std::vector<PixelIndex> sources(shape.width);
    build(shape, shape.height - 1, shape.height, sources.data());
    for (int x = 0; x < shape.width; ++x) {
      ASSERT_EQ(PixelIndex{shape.height - 1} * shape.width + x, sources[x]) << "column " << x;
    }
  }
}

TEST(Remap, TablesAreBuiltWhenAShapeComesAgainAndKeyOnSizeAndArgument) {
  RemapTables tables;
  // Sizes and arguments in turn, more of them than are kept, then back again.
  const cv::Size sizes[] = {{9, 4}, {4, 9}, {10, 4}, {9, 5}, {3, 3}, {8, 8}, {11, 2}, {9, 4}};
  for (int round = 0; round < 3; ++round) {
    for (cv::Size s : sizes) {
      for (int arg : {0, 2}) {
        const cv::Mat picture = StructuredPicture(s.width, s.height, arg);
        cv::Mat frame = picture.clone();
        tables.Remap(frame, BuildMirror, ShapeOf(frame, arg));
        EXPECT_TRUE(SamePixels(Gathered(picture, BuildMirror, arg), frame)) << s << " arg " << arg;
      }
    }
  }
  // One shape three times: afresh, then building the table, then from it alone.
  RemapTables one;
  for (int frameOfShape : {1, 2, 3}) {
    const cv::Mat picture = StructuredPicture(7, 5, frameOfShape);
    cv::Mat frame = picture.clone();
    const int before = builds;
    one.Remap(frame, BuildMirror, ShapeOf(frame, 1));
    EXPECT_EQ(frameOfShape < 3 ? 1 : 0, builds - before) << "frame " << frameOfShape;
    EXPECT_TRUE(SamePixels(Gathered(picture, BuildMirror, 1), frame)) << "frame " << frameOfShape;
  }
  // A frame too big for a table is worked out afresh each time, and nothing is kept.
  RemapTables big;
  const cv::Mat huge = StructuredPicture(static_cast<int>(RemapTables::kTablePixels) + 1, 1, 0);
  for (int frameOfShape : {1, 2, 3}) {
    cv::Mat frame = huge.clone();
    const int before = builds;
    big.Remap(frame, BuildMirror, ShapeOf(frame, 0));
    EXPECT_EQ(1, builds - before) << "frame " << frameOfShape;
    if (frameOfShape == 3) {
      EXPECT_TRUE(SamePixels(Gathered(huge, BuildMirror, 0), frame));
    }
  }
}

}  // namespace
}  // namespace plix
