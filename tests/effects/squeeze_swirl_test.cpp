// The squeeze and the swirl: their worked examples, the frames they leave
// alone, and agreement with the literal references on every small size.
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "effects/effects.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::CoordinatePicture;
using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

constexpr int kWaist = 10;

struct Pos {
  int row, col;
  bool operator==(const Pos& o) const { return row == o.row && col == o.col; }
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.row << ", " << p.col << ")"; }

Pos SourceAt(const cv::Mat& frame, int row, int col) {
  const cv::Point source = test::SourceOf(frame, row, col);
  return {source.y, source.x};
}

cv::Mat Squeezed(int width, int height, int waist = kWaist) {
  cv::Mat frame = CoordinatePicture(width, height);
  Squeeze(frame, waist);
  return frame;
}

cv::Mat Swirled(int width, int height) {
  cv::Mat frame = CoordinatePicture(width, height);
  Swirl(frame);
  return frame;
}

// Rows of a squeezed frame: side width c (the band's first column samples
// column 0) and the column whose colour fills both side strips.
TEST(Squeeze, RowsAreBandsBetweenStripsOfTheLastSampledColour) {
  struct Case {
    int width, height, row, c, sideCol;
  };
  const Case cases[] = {
      {640, 480, 1, 1, 639},     {640, 480, 40, 52, 639},   {640, 480, 120, 157, 637},
      {640, 480, 239, 313, 556}, {640, 480, 240, 315, 524}, {640, 480, 241, 313, 556},
      {640, 480, 360, 157, 637}, {640, 480, 479, 1, 639},
      // Odd height is not symmetric about the middle row.
      {641, 481, 239, 313, 562}, {641, 481, 240, 315, 535}, {641, 481, 241, 314, 550},
      {641, 481, 242, 313, 562},
      // k held as a double: 9 / (9/7.0) falls short of 7.
      {28, 18, 6, 6, 26},        {28, 18, 7, 6, 26},        {28, 18, 11, 6, 26},
      {28, 18, 12, 6, 26},
      {12, 5, 2, 1, 11},
      // One row: it is the middle row. Two rows: row 1 is.
      {640, 1, 0, 315, 524},     {640, 2, 1, 315, 524},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.width << "x" << t.height << " row " << t.row);
    const cv::Mat out = Squeezed(t.width, t.height);
    int bandStart = -1;
    for (int x = 0; x < t.width; ++x) {
      const Pos p = SourceAt(out, t.row, x);
      ASSERT_EQ(t.row, p.row) << "column " << x;
      if (bandStart < 0 && p.col == 0) bandStart = x;
      const bool side = x < t.c || x >= t.width - t.c || x == t.width - t.c - 1;
      if (side) {
        EXPECT_EQ(t.sideCol, p.col) << "column " << x;
      }
    }
    EXPECT_EQ(t.c, bandStart);
  }
}

TEST(Squeeze, WaistRowSamples) {
  struct Case {
    int width, height, row, firstCol;
    std::vector<int> sourceCols;
  };
  const Case cases[] = {
      {640, 480, 240, 315, {0, 58, 117, 175, 233, 291, 350, 408, 466, 524}},
      {641, 481, 240, 314, {535, 0, 54, 107, 161, 214, 268, 321, 375, 428, 482, 535, 535}},
      {12, 5, 2, 0, {11, 0, 1, 2, 4, 5, 6, 7, 8, 9, 11, 11}},
  };
  for (const Case& t : cases) {
    const cv::Mat out = Squeezed(t.width, t.height);
    for (size_t i = 0; i < t.sourceCols.size(); ++i) {
      const int x = t.firstCol + static_cast<int>(i);
      EXPECT_EQ((Pos{t.row, t.sourceCols[i]}), SourceAt(out, t.row, x))
          << t.width << "x" << t.height << " column " << x;
    }
  }
}

// Frames at most one column wider than the waist, and the rows with no side
// strips, keep every pixel.
TEST(Squeeze, NarrowFramesAndOuterRowsAreUnchanged) {
  struct Case {
    int width, height, firstRow, lastRow;
  };
  const Case cases[] = {
      {1, 1, 0, 0},   {10, 1, 0, 0},     {10, 7, 0, 6},      {11, 7, 0, 6},   {11, 1, 0, 0},
      {12, 5, 0, 1},  {12, 5, 3, 4},     {640, 480, 0, 0},   {640, 2, 0, 0},
  };
  for (const Case& t : cases) {
    const cv::Mat out = Squeezed(t.width, t.height);
    for (int y = t.firstRow; y <= t.lastRow; ++y) {
      for (int x = 0; x < t.width; ++x) {
        ASSERT_EQ((Pos{y, x}), SourceAt(out, y, x)) << t.width << "x" << t.height;
      }
    }
  }
}

// A waist below one column would leave the middle row of an even-width frame
// with no band; it is taken as one column, and nothing outside the frame is touched.
TEST(Squeeze, WaistBelowOneIsOneColumn) {
  for (cv::Size size : {cv::Size(12, 5), cv::Size(2, 3), cv::Size(640, 480)}) {
    const cv::Mat picture = StructuredPicture(size.width, size.height);
    cv::Mat expected = picture.clone();
    reference::Squeeze(expected, 1);
    for (int waist : {0, -1, -1000}) {
      PaddedFrame frame(picture, 3);
      Squeeze(frame.view, waist);
      EXPECT_TRUE(SamePixels(expected, frame.view)) << size << " waist " << waist;
      EXPECT_TRUE(frame.SentinelIntact()) << size << " waist " << waist;
    }
  }
}

TEST(Swirl, PixelsTakeTheirTurnedSource) {
  struct Case {
    Pos pixel, source;
  };
  const Case cases[] = {
      {{250, 240}, {249, 239}},  // dist 10
      {{230, 240}, {230, 240}},  // dist 10, turned by almost a full turn onto itself
      {{300, 240}, {295, 262}},  // dist 60
      {{100, 100}, {102, 97}},   // dist ~198
      {{240, 250}, {240, 250}},  // centre row
      {{0, 240}, {0, 240}},      // rim
      {{240, 0}, {240, 0}},      // rim
      {{0, 0}, {0, 0}},          // corner of the square outside the disk
  };
  const cv::Mat out = Swirled(640, 480);
  for (const Case& t : cases) EXPECT_EQ(t.source, SourceAt(out, t.pixel.row, t.pixel.col)) << t.pixel;
}

// Regions the swirl never turns: the centre row, and everything beyond the
// top-left square on a landscape or portrait frame.
TEST(Swirl, OutsideTheDiskAndOnTheCentreRowNothingMoves) {
  struct Case {
    int width, height;
    cv::Rect region;
  };
  const Case cases[] = {
      {640, 480, {481, 0, 159, 480}},  // columns 481..639
      {640, 480, {0, 240, 640, 1}},    // centre row
      {480, 640, {0, 481, 480, 159}},  // rows 481..639
      {480, 640, {0, 240, 480, 1}},
      {3, 3, {0, 0, 3, 3}},            {2, 2, {0, 0, 2, 2}},
      {1, 1, {0, 0, 1, 1}},            {2, 1, {0, 0, 2, 1}},
      {1, 7, {0, 0, 1, 7}},            {9, 1, {0, 0, 9, 1}},
  };
  for (const Case& t : cases) {
    const cv::Mat out = Swirled(t.width, t.height);
    for (int y = t.region.y; y < t.region.y + t.region.height; ++y) {
      for (int x = t.region.x; x < t.region.x + t.region.width; ++x) {
        ASSERT_EQ((Pos{y, x}), SourceAt(out, y, x)) << t.width << "x" << t.height;
      }
    }
  }
}

// Following a face, the disk is centred on the largest face with radius
// R = min(2 x radius, cx, cy, W - 1 - cx, H - 1 - cy), or about the frame's
// centre without a face: inside the disk pixels move, outside it none does,
// and a disk of radius 0 or 1 moves nothing.
TEST(Swirl, FollowingAFaceTheDiskIsCentredOnItAndKeptInsideTheFrame) {
  struct Case {
    const char* what;
    int width, height;
    Circles faces;
    cv::Point centre;
    int R;
  };
  const Case cases[] = {
      {"twice the radius", 640, 480, {{{300, 200}, 50}}, {300, 200}, 100},
      {"the largest face leads", 640, 480, {{{100, 100}, 20}, {{300, 200}, 50}, {{500, 300}, 50}}, {300, 200}, 100},
      {"near the left edge", 640, 480, {{{30, 200}, 50}}, {30, 200}, 30},
      {"near the bottom edge", 640, 480, {{{300, 470}, 50}}, {300, 470}, 9},
      {"no face: about the centre", 640, 480, {}, {320, 240}, 239},
      {"no face on an odd frame", 641, 481, {}, {320, 240}, 240},
      {"radius 1 at the corner's neighbour", 640, 480, {{{1, 1}, 40}}, {1, 1}, 1},
      {"radius 0 at the corner", 640, 480, {{{0, 0}, 40}}, {0, 0}, 0},
  };
  for (const Case& t : cases) {
    cv::Mat out = CoordinatePicture(t.width, t.height);
    ApplyEffect(out, FindEffect("swirl"), kNoArgument, nullptr, Faces{t.faces, true});
    int moved = 0;
    for (int y = 0; y < t.height; ++y) {
      for (int x = 0; x < t.width; ++x) {
        const int64_t dx = x - t.centre.x, dy = y - t.centre.y;
        const bool still = SourceAt(out, y, x) == Pos{y, x};
        if (dx * dx + dy * dy >= int64_t{t.R} * t.R || dy == 0) {
          ASSERT_TRUE(still) << t.what << ": " << Pos{y, x};
        } else {
          moved += !still;
        }
      }
    }
    // Inside the disk all but a few pixels turned onto themselves move.
    if (t.R <= 1) {
      EXPECT_EQ(0, moved) << t.what;
    } else {
      EXPECT_GE(moved, t.R * t.R) << t.what;
    }
  }
}

// The swirl's sources where a frame's side passes 65,536 pixels and the squares
// of the offsets pass 32 bits: rows across its disk, against the literal
// reference's source of each pixel, without the 4-gigapixel frame.
TEST(Swirl, SourcesOfAFrameOf65536SquaredMatchTheReference) {
  const MapShape shape{65536, 65536, 0};
  const int R = 32768;
  for (int row : {0, 1, 200, 16384, 32767, 32769, 65535}) {
    std::vector<PixelIndex> sources(shape.width);
    SwirlMap(shape, row, row + 1, sources.data());
    for (int col = 0; col < shape.width; ++col) {
      const cv::Point s = row == R ? cv::Point(col, row) : reference::SwirlSource(row, col, R, R, R);
      ASSERT_EQ(PixelIndex{s.y} * shape.width + s.x, sources[col]) << Pos{row, col};
    }
  }
}

// Squeeze and swirl of a picture against their references, byte for byte.
::testing::AssertionResult MatchReferences(const cv::Mat& picture) {
  cv::Mat expected = picture.clone(), actual = picture.clone();
  reference::Squeeze(expected, kWaist);
  Squeeze(actual, kWaist);
  ::testing::AssertionResult same = SamePixels(expected, actual);
  if (!same) return same << " (squeeze)";
  expected = picture.clone();
  actual = picture.clone();
  reference::Swirl(expected);
  Swirl(actual);
  same = SamePixels(expected, actual);
  if (!same) same << " (swirl)";
  return same;
}

// Both effects are tables of sources; every small size (and a few large
// squares, where the swirl's disk fills the frame) must give exactly what the
// step-by-step references give, including their colour carried from pixel to pixel.
TEST(SqueezeSwirl, MatchReferencesOnEverySmallSize) {
  std::vector<cv::Size> sizes;
  for (int h = 1; h <= 40; ++h) {
    for (int w = 1; w <= 40; ++w) sizes.emplace_back(w, h);
  }
  for (cv::Size s : {cv::Size(1000, 1000), cv::Size(1001, 1001), cv::Size(999, 1000)}) sizes.push_back(s);
  for (cv::Size s : sizes) {
    ASSERT_TRUE(MatchReferences(StructuredPicture(s.width, s.height, s.width * 41 + s.height))) << s;
  }
}

}  // namespace
}  // namespace plix
