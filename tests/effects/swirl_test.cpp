// The swirl: its worked examples, the frames it leaves alone, following a face,
// frames past 32 bits, and agreement with the literal reference on every small size.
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
using test::Pos;
using test::SamePixels;
using test::SourceAt;
using test::StructuredPicture;

cv::Mat Swirled(int width, int height) {
  cv::Mat frame = CoordinatePicture(width, height);
  Swirl(frame);
  return frame;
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

// A table of sources; every small size (and a few large squares, where the
// disk fills the frame) must give exactly what the step-by-step reference gives.
TEST(Swirl, MatchesReferenceOnEverySmallSize) {
  for (cv::Size s : test::SmallSizesAndSquares()) {
    const cv::Mat picture = StructuredPicture(s.width, s.height, s.width * 41 + s.height);
    cv::Mat expected = picture.clone(), actual = picture.clone();
    reference::Swirl(expected);
    Swirl(actual);
    ASSERT_TRUE(SamePixels(expected, actual)) << s;
  }
}

}  // namespace
}  // namespace plix
