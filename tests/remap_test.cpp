// The shared remapping machinery of the geometric effects.
#include <algorithm>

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
void BuildMirror(const MapShape& shape, int first, int last, int32_t* sources) {
  if (first == 0) ++builds;
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      *sources++ = ((y + shape.argument) % shape.height) * shape.width + (shape.width - 1 - x);
    }
  }
}

// Rows read rows nearer the middle row, which reads itself mirrored: rewritable in place.
void BuildTowardsMiddle(const MapShape& shape, int first, int last, int32_t* sources) {
  const int cy = shape.height / 2;
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      const int sy = cy + (y - cy) / 2;
      *sources++ = sy * shape.width + (sy == y ? shape.width - 1 - x : x);
    }
  }
}

// Every other pixel keeps its colour; the rest read the pixel before them, or the last one of the row.
void BuildEveryOther(const MapShape& shape, int first, int last, int32_t* sources) {
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      const int own = y * shape.width + x;
      *sources++ = (x + y) % 2 ? own : (x > 0 ? own - 1 : own + shape.width - 1);
    }
  }
}

// Every pixel reads the frame's final pixel.
void BuildAllFromLast(const MapShape& shape, int first, int last, int32_t* sources) {
  std::fill(sources, sources + static_cast<size_t>(last - first) * shape.width, shape.width * shape.height - 1);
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

struct Case {
  const char* name;
  MapBuilder build;
  int argument;
  bool circle;  // some rows read one another in a circle
  MapReach reach;
};
const Case kCases[] = {
    {"mirror", BuildMirror, 0, false, MapReach::kOwnRow},
    {"mirror, rows rotated", BuildMirror, 1, true, MapReach::kAnyRow},
    {"towards the middle", BuildTowardsMiddle, 0, false, MapReach::kAnyRow},
    {"every other pixel", BuildEveryOther, 0, false, MapReach::kOwnRow},
    {"all from the final pixel", BuildAllFromLast, 0, false, MapReach::kAnyRow},
};
const cv::Size kSizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {64, 3}, {33, 34}, {40, 19}};

TEST(Remap, GathersFromTheFrameAsItWasAndLeavesPaddingAlone) {
  for (const Case& c : kCases) {
    for (cv::Size size : kSizes) {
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

TEST(Remap, FirstFrameWorkedFromACopyEqualsTheTable) {
  for (const Case& c : kCases) {
    for (cv::Size size : kSizes) {
      ForgetMaps();
      const cv::Mat picture = StructuredPicture(size.width, size.height);
      const cv::Mat expected = Gathered(picture, BuildMap(c.build, MapShape{size.width, size.height, c.argument}));
      // The first frame of the size, the one that builds the table, and one that finds it kept.
      for (const char* frameOfSize : {"first", "second", "third"}) {
        PaddedFrame frame(picture, 1);
        Remap(frame.view, c.build, c.argument, c.reach);
        EXPECT_TRUE(SamePixels(expected, frame.view)) << c.name << " " << size << " " << frameOfSize;
        EXPECT_TRUE(frame.SentinelIntact()) << c.name << " " << size << " " << frameOfSize;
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
        const PixelMap fresh = BuildMap(BuildMirror, MapShape{s.width, s.height, arg});
        EXPECT_TRUE(SamePixels(Gathered(picture, fresh), frame)) << s << " arg " << arg;
      }
    }
  }
}

}  // namespace
}  // namespace plix
