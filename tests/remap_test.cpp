// The shared remapping machinery of the geometric effects.
#include <gtest/gtest.h>

#include "effects/remap.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

int builds = 0;

// Left-right mirror, shifted down by `argument` rows (wrapping), to tell arguments apart.
void BuildMirror(PixelMap& map) {
  ++builds;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      map.source[y * map.width + x] = ((y + map.argument) % map.height) * map.width + (map.width - 1 - x);
    }
  }
}

cv::Mat Mirrored(const cv::Mat& picture, int shift) {
  cv::Mat out(picture.size(), picture.type());
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      out.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>((y + shift) % picture.rows, picture.cols - 1 - x);
    }
  }
  return out;
}

TEST(Remap, GathersFromTheFrameAsItWasAndLeavesPaddingAlone) {
  for (cv::Size size : {cv::Size(1, 1), cv::Size(2, 1), cv::Size(7, 5), cv::Size(64, 3)}) {
    const cv::Mat picture = StructuredPicture(size.width, size.height);
    for (int pad : {0, 1, 64}) {
      PaddedFrame frame(picture, pad);
      ApplyMap(frame.view, CachedMap(BuildMirror, size.width, size.height, 1));
      EXPECT_TRUE(SamePixels(Mirrored(picture, 1), frame.view)) << size << " pad " << pad;
      EXPECT_TRUE(frame.SentinelIntact()) << size << " pad " << pad;
    }
  }
}

TEST(Remap, CacheKeysOnSizeAndArgumentAndNeverGoesStale) {
  builds = 0;
  const PixelMap& a = CachedMap(BuildMirror, 9, 4, 0);
  EXPECT_EQ(&a, &CachedMap(BuildMirror, 9, 4, 0));
  EXPECT_EQ(1, builds);
  // Sizes and arguments in turn, more of them than the cache holds, then back again.
  const cv::Size sizes[] = {{9, 4}, {4, 9}, {10, 4}, {9, 5}, {3, 3}, {8, 8}, {11, 2}, {9, 4}};
  for (int round = 0; round < 2; ++round) {
    for (cv::Size s : sizes) {
      for (int arg : {0, 2}) {
        const cv::Mat picture = StructuredPicture(s.width, s.height, arg);
        cv::Mat frame = picture.clone();
        const PixelMap& map = CachedMap(BuildMirror, s.width, s.height, arg);
        ASSERT_EQ(s.width, map.width);
        ASSERT_EQ(s.height, map.height);
        ApplyMap(frame, map);
        EXPECT_TRUE(SamePixels(Mirrored(picture, arg % s.height), frame)) << s << " arg " << arg;
      }
    }
  }
}

}  // namespace
}  // namespace plix
