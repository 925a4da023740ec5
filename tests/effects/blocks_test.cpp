// Blinds and mosaic: their defining examples, checked on the shipped routines
// and on the references, and the two compared for arguments the catalogue never passes.
#include <climits>

#include <gtest/gtest.h>

#include "effects/effects.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

using Routine = void (*)(cv::Mat&, int);

// The name only labels failure messages, so a mismatch tells which of the two routines broke the
// example.
struct Implementation {
  const char* name;
  Routine routine;
};
const Implementation kBlinds[] = {{"shipped", Blinds}, {"reference", reference::Blinds}};
const Implementation kMosaic[] = {{"shipped", Mosaic}, {"reference", reference::Mosaic}};

// Both implementations of an effect, each on a copy of picture, give expected.
void ExpectBothGive(const Implementation (&implementations)[2], const cv::Mat& picture, int block,
                    const cv::Mat& expected) {
  // Both routines paint in place, so each gets its own clone; otherwise the second would start
  // from the first one's output.
  for (const Implementation& impl : implementations) {
    cv::Mat frame = picture.clone();
    impl.routine(frame, block);
    EXPECT_TRUE(SamePixels(expected, frame))
        << impl.name << " " << picture.cols << "x" << picture.rows << " block " << block;
  }
}

TEST(Blinds, BarsTakeTheLeftmostColourOfTheirFirstRowAndOnlyWholeStripesArePainted) {
  struct Case {
    int width, height, band;
    int bars;  // whole stripes of 2 x band rows
  };
  // The bar count is height / (2 * band) rounded down: 144 rows at band 20 hold 3 stripes of 40,
  // and the last 24 rows stay as they were. The zero-width case states 0 bars although 40 rows
  // would hold one, which also keeps the loop below from reading column 0 of an empty picture.
  const Case cases[] = {
      {640, 480, 20, 12}, {176, 144, 20, 3}, {641, 481, 20, 12}, {640, 39, 20, 0}, {3, 40, 20, 1},
      {1, 1, 20, 0},      {0, 40, 20, 0},    {5, 5, 1, 2},       {7, 9, 2, 2},
  };
  for (const Case& c : cases) {
    // The picture's leftmost column differs from the rest of each row.
    const cv::Mat picture = StructuredPicture(c.width, c.height, 3);
    cv::Mat expected = picture.clone();
    for (int y = 0; y < c.height; ++y) {
      // The first row of the stripe holding y. At band 20, row 47 gives top 40, stripe 1, and lies
      // 7 rows in, so it is painted with row 40's colour; row 65 lies 25 rows in and keeps its
      // pixels.
      const int top = y - y % (2 * c.band);
      if (top / (2 * c.band) < c.bars && y - top < c.band) {
        const cv::Vec3b colour = picture.at<cv::Vec3b>(top, 0);
        expected.row(y).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
      }
    }
    ExpectBothGive(kBlinds, picture, c.band, expected);
  }
}

TEST(Mosaic, WholeCellsTakeTheirTopLeftColourExceptTheirFirstRowAndColumn) {
  struct Case {
    int width, height, cell;
    int across, down;  // whole cells
  };
  // Cells are counted separately each way, and both counts must be above zero for anything to
  // change: 10x9 at cell 10 has one across but none down. At cell 1 every pixel is its cell's
  // first row and column, so the picture stays whole.
  const Case cases[] = {
      {640, 480, 10, 64, 48}, {352, 288, 10, 35, 28}, {641, 481, 10, 64, 48}, {640, 480, 1, 640, 480},
      {640, 480, 2, 320, 240}, {7, 5, 2, 3, 2},       {9, 9, 10, 0, 0},       {10, 9, 10, 1, 0},
      {9, 10, 10, 0, 1},      {1, 1, 10, 0, 0},       {10, 10, 10, 1, 1},
  };
  for (const Case& c : cases) {
    const cv::Mat picture = StructuredPicture(c.width, c.height, 5);
    cv::Mat expected = picture.clone();
    for (int i = 0; i < c.down * c.cell; ++i) {
      for (int j = 0; j < c.across * c.cell; ++j) {
        // At cell 10, row 23, column 47 takes the colour at row 20, column 40, while row 20,
        // column 47 keeps its own.
        if (i % c.cell != 0 && j % c.cell != 0) {
          expected.at<cv::Vec3b>(i, j) = picture.at<cv::Vec3b>(i - i % c.cell, j - j % c.cell);
        }
      }
    }
    ExpectBothGive(kMosaic, picture, c.cell, expected);
  }
}

TEST(BlockEffects, MatchReferenceForEveryBlockSize) {
  const struct {
    const char* name;
    Routine shipped, reference;
  } effects[] = {{"blinds", Blinds, reference::Blinds}, {"mosaic", Mosaic, reference::Mosaic}};
  const cv::Size sizes[] = {{1, 1}, {2, 7}, {9, 9}, {41, 41}, {103, 64}, {641, 481}};
  for (const auto& effect : effects) {
    for (const cv::Size size : sizes) {
      const cv::Mat picture = StructuredPicture(size.width, size.height, 11);
      // Block 641 exceeds every height here, so neither effect finds a whole stripe or cell and
      // the frame must come back unchanged.
      for (int block : {1, 2, 3, 7, 20, 64, 641}) {
        cv::Mat expected = picture.clone();
        effect.reference(expected, block);
        PaddedFrame frame(picture, 5);
        effect.shipped(frame.view, block);
        EXPECT_TRUE(SamePixels(expected, frame.view)) << effect.name << " " << size << " block " << block;
        EXPECT_TRUE(frame.SentinelIntact()) << effect.name << " " << size << " block " << block;
      }
    }
  }
}

TEST(BlockEffects, HugeBlocksLeaveTheFrameAloneAndNonPositiveOnesAreRefused) {
  const cv::Mat picture = StructuredPicture(64, 48);
  for (Routine routine : {Blinds, Mosaic}) {
    cv::Mat frame = picture.clone();
    // Twice INT_MAX does not fit an int, so a stripe height computed in int would overflow.
    routine(frame, INT_MAX);
    EXPECT_TRUE(SamePixels(picture, frame));
    for (int block : {0, -1, INT_MIN}) EXPECT_THROW(routine(frame, block), cv::Exception) << block;
  }
}

}  // namespace
}  // namespace plix
