// The squeeze: its worked examples, the frames it leaves alone, and agreement
// with the literal reference on every small size.
#include <cstdint>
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
using test::Pos;
using test::SamePixels;
using test::SourceAt;
using test::StructuredPicture;

constexpr int kWaist = 10;

cv::Mat Squeezed(int width, int height, int waist = kWaist) {
  cv::Mat frame = CoordinatePicture(width, height);
  Squeeze(frame, waist);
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

// A table of sources; every small size must give exactly what the step-by-step
// reference gives, including its colour carried from pixel to pixel.
TEST(Squeeze, MatchesReferenceOnEverySmallSize) {
  for (cv::Size s : test::SmallSizesAndSquares()) {
    const cv::Mat picture = StructuredPicture(s.width, s.height, s.width * 41 + s.height);
    cv::Mat expected = picture.clone(), actual = picture.clone();
    reference::Squeeze(expected, kWaist);
    Squeeze(actual, kWaist);
    ASSERT_TRUE(SamePixels(expected, actual)) << s;
  }
}

}  // namespace
}  // namespace plix
