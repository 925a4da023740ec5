// The private background: the faces' disks as the frame has them, the rest mosaic.
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "effects/effects.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::StructuredPicture;

// Each pixel is the frame's within (radius + 2)^2 of a circle's centre and the
// mosaic's everywhere else, for the shipped routine and the reference alike.
TEST(Privacy, FacesKeepTheirDisksToTwoPixelsPastTheCircleAndTheRestIsMosaic) {
  struct Case {
    const char* what;
    int width, height, cell;
    Circles faces;
  };
  const Case cases[] = {
      {"no face: all mosaic", 64, 48, 10, {}},
      {"one face", 640, 480, 10, {{{320, 200}, 60}}},
      {"overlapping faces", 200, 150, 7, {{{80, 70}, 30}, {{110, 80}, 25}}},
      {"faces past the corners", 101, 77, 10, {{{0, 0}, 20}, {{100, 76}, 15}, {{-10, 40}, 12}, {{150, 40}, 60}}},
      {"radius 0 keeps 2 pixels around", 30, 30, 3, {{{15, 15}, 0}}},
      {"a face larger than the frame", 33, 21, 4, {{{16, 10}, 1000}}},
      {"a single pixel", 1, 1, 10, {{{0, 0}, 5}}},
  };
  for (const Case& c : cases) {
    const cv::Mat picture = StructuredPicture(c.width, c.height, 9);
    cv::Mat mosaic = picture.clone();
    Mosaic(mosaic, c.cell);
    cv::Mat expected = mosaic.clone();
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (const Circle& f : c.faces) {
          const int64_t dx = x - f.centre.x, dy = y - f.centre.y, reach = f.radius + 2;
          if (dx * dx + dy * dy <= reach * reach) expected.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>(y, x);
        }
      }
    }
    for (auto routine : {Privacy, reference::Privacy}) {
      cv::Mat frame = picture.clone();
      routine(frame, c.cell, c.faces);
      EXPECT_TRUE(SamePixels(expected, frame)) << c.what;
    }
  }
}

// Against the reference for block sizes the catalogue never passes, and on a
// frame wider than 46,340 pixels with a face at each end.
TEST(Privacy, MatchesReferenceForEveryBlockSizeAndOnAWideFrame) {
  const cv::Mat picture = StructuredPicture(103, 64, 4);
  const Circles faces = {{{20, 30}, 10}, {{90, 5}, 17}};
  for (int cell : {1, 2, 3, 7, 20, 64, 641}) {
    cv::Mat expected = picture.clone(), actual = picture.clone();
    reference::Privacy(expected, cell, faces);
    Privacy(actual, cell, faces);
    EXPECT_TRUE(SamePixels(expected, actual)) << "block " << cell;
  }
  const cv::Mat wide = StructuredPicture(100000, 3, 5);
  const Circles ends = {{{0, 1}, 50}, {{99999, 1}, 70000}};
  cv::Mat expected = wide.clone(), actual = wide.clone();
  reference::Privacy(expected, 10, ends);
  Privacy(actual, 10, ends);
  EXPECT_TRUE(SamePixels(expected, actual));
}

TEST(Privacy, NonPositiveBlocksAreRefused) {
  cv::Mat frame = StructuredPicture(16, 16);
  for (int block : {0, -1, INT_MIN}) EXPECT_THROW(Privacy(frame, block, {}), cv::Exception) << block;
}

}  // namespace
}  // namespace plix
