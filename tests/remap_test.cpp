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

// Rows read rows nearer the middle row, which reads itself mirrored: rewritable in place.
void BuildTowardsMiddle(PixelMap& map) {
  const int cy = map.height / 2;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const int sy = cy + (y - cy) / 2;
      map.source[y * map.width + x] = sy * map.width + (sy == y ? map.width - 1 - x : x);
    }
  }
}

// Every other pixel keeps its colour; the rest read the pixel before them, or the last one of the row.
void BuildEveryOther(PixelMap& map) {
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const int own = y * map.width + x;
      map.source[own] = (x + y) % 2 ? own : (x > 0 ? own - 1 : own + map.width - 1);
    }
  }
}

// Every pixel reads the frame's final pixel.
void BuildAllFromLast(PixelMap& map) {
  for (int32_t& s : map.source) s = map.width * map.height - 1;
}

// The literal gather: each pixel from `source` of the untouched picture.
cv::Mat Gathered(const cv::Mat& picture, const PixelMap& map) {
  cv::Mat out(picture.size(), picture.type());
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const int s = map.source[y * map.width + x];
      out.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>(s / map.width, s % map.width);
    }
  }
  return out;
}

TEST(Remap, GathersFromTheFrameAsItWasAndLeavesPaddingAlone) {
  struct Case {
    const char* name;
    MapBuilder build;
    int argument;
    bool circle;  // some rows read one another in a circle
  };
  const Case cases[] = {
      {"mirror", BuildMirror, 0, false},
      {"mirror, rows rotated", BuildMirror, 1, true},
      {"towards the middle", BuildTowardsMiddle, 0, false},
      {"every other pixel", BuildEveryOther, 0, false},
      {"all from the final pixel", BuildAllFromLast, 0, false},
  };
  const cv::Size sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {64, 3}, {33, 34}};
  for (const Case& c : cases) {
    for (cv::Size size : sizes) {
      const PixelMap& map = CachedMap(c.build, size.width, size.height, c.argument);
      const cv::Mat picture = StructuredPicture(size.width, size.height);
      const cv::Mat expected = Gathered(picture, map);
      if (size.height > 1) {
        EXPECT_EQ(c.circle, !map.plan.circleRows.empty()) << c.name << " " << size;
      }
      // An exactly sized frame, then views with padded rows.
      cv::Mat plain = picture.clone();
      ApplyMap(plain, map);
      EXPECT_TRUE(SamePixels(expected, plain)) << c.name << " " << size;
      for (int pad : {0, 1, 64}) {
        PaddedFrame frame(picture, pad);
        ApplyMap(frame.view, map);
        EXPECT_TRUE(SamePixels(expected, frame.view)) << c.name << " " << size << " pad " << pad;
        EXPECT_TRUE(frame.SentinelIntact()) << c.name << " " << size << " pad " << pad;
      }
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
        // Against a table built afresh, not the cached one.
        PixelMap fresh{s.width, s.height, arg, std::vector<int32_t>(s.area()), {}};
        BuildMirror(fresh);
        EXPECT_TRUE(SamePixels(Gathered(picture, fresh), frame)) << s << " arg " << arg;
      }
    }
  }
}

}  // namespace
}  // namespace plix
