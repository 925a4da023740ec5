// The lens mirrors: where each pixel takes its colour from.
#include <map>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "effects/effects.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::CoordinatePicture;
using test::SourceOf;
using test::StructuredPicture;

using Routine = void (*)(cv::Mat&);

cv::Mat Applied(Routine routine, int width, int height) {
  cv::Mat frame = CoordinatePicture(width, height);
  routine(frame);
  return frame;
}

struct Example {
  const char* what;
  bool convex;
  int width, height;
  int row, col;
  int sourceRow, sourceCol;
};

const Example kExamples[] = {
    {"convex, s = 0.5", true, 640, 480, 240, 420, 240, 345},
    {"convex, s = 1.5", true, 640, 480, 240, 620, 240, 545},
    {"convex centre", true, 640, 480, 240, 320, 240, 320},
    {"convex top-left, on the rim", true, 640, 480, 0, 0, 0, 0},
    {"convex right of top-left, inside", true, 640, 480, 0, 1, 1, 3},
    {"convex below the centre", true, 640, 480, 340, 320, 265, 320},
    {"convex 1x1", true, 1, 1, 0, 0, 0, 0},
    {"concave, r = 100", false, 640, 480, 240, 420, 240, 440},
    {"concave, r = 5", false, 640, 480, 244, 317, 260, 305},
    {"concave centre", false, 640, 480, 240, 320, 240, 320},
    {"concave past the right edge folds to column 0", false, 160, 120, 60, 159, 60, 0},
    {"concave below the frame folds to row 0", false, 160, 120, 119, 80, 0, 80},
    {"concave top-left folds on both axes", false, 160, 120, 0, 0, 0, 0},
    {"concave 1x1", false, 1, 1, 0, 0, 0, 0},
};

// The examples hold for the shipped routines and for the references they are checked against.
TEST(Lens, ExamplesTakeTheirColourFromTheRightPixel) {
  struct Pair {
    const char* name;
    Routine convex, concave;
  };
  const Pair pairs[] = {{"shipped", ConvexMirror, ConcaveMirror},
                        {"reference", reference::ConvexMirror, reference::ConcaveMirror}};
  for (const Pair& p : pairs) {
    // Examples on the same frame share one run of the routine.
    std::map<std::tuple<bool, int, int>, cv::Mat> results;
    for (const Example& e : kExamples) {
      cv::Mat& result = results[{e.convex, e.width, e.height}];
      if (result.empty()) result = Applied(e.convex ? p.convex : p.concave, e.width, e.height);
      EXPECT_EQ(cv::Point(e.sourceCol, e.sourceRow), SourceOf(result, e.row, e.col))
          << p.name << ": " << e.what << " (" << e.width << "x" << e.height << ", row " << e.row
          << ", col " << e.col << ")";
    }
  }
}

TEST(Lens, ConvexLeavesEverythingOutsideTheLensAlone) {
  const int w = 1280, h = 960, cx = w / 2, cy = h / 2;
  const cv::Mat result = Applied(ConvexMirror, w, h);
  int outside = 0, moved = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const bool same = SourceOf(result, y, x) == cv::Point(x, y);
      if (d2 >= 400 * 400) {
        ++outside;
        ASSERT_TRUE(same) << "row " << y << ", col " << x;
      } else {
        moved += !same;
      }
    }
  }
  EXPECT_GT(outside, w * h / 2);
  EXPECT_GT(moved, 400 * 400);
}

// Swapped offsets take swapped sources and opposite offsets opposite ones:
// the halving must truncate toward zero on both sides of the centre.
TEST(Lens, ConvexBendsRowsAndColumnsAlike) {
  const int w = 640, h = 480, cx = w / 2, cy = h / 2;
  const cv::Mat result = Applied(ConvexMirror, w, h);
  auto offset = [&](int a, int b) { return SourceOf(result, cy + b, cx + a) - cv::Point(cx, cy); };
  for (int a = -239; a <= 239; ++a) {
    for (int b = -239; b <= 239; ++b) {
      const cv::Point s = offset(a, b);
      ASSERT_EQ(cv::Point(s.y, s.x), offset(b, a)) << "offset " << a << ", " << b;
      ASSERT_EQ(-s, offset(-a, -b)) << "offset " << a << ", " << b;
    }
  }
}

// The concave mirror's directions over every offset of a frame whose pixels
// each have a colour of their own: along the Pythagorean offsets, the first at
// (15, 20), a product falls on a whole number, and the quotients alone would
// pick the neighbouring pixel. Worked out afresh and from a table alike.
TEST(Lens, ConcaveDirectionsMatchTheReferenceOnEveryOffset) {
  const cv::Mat picture = CoordinatePicture(641, 481);
  cv::Mat expected = picture.clone();
  reference::ConcaveMirror(expected);
  const PixelMap table = BuildMap(ConcaveMap, MapShape{picture.cols, picture.rows, 0});
  for (const PixelMap* from : {static_cast<const PixelMap*>(nullptr), &table}) {
    cv::Mat frame = picture.clone();
    Remap(frame, ConcaveMap, ShapeOf(frame, 0), from);
    EXPECT_TRUE(SamePixels(expected, frame)) << (from ? "table" : "afresh");
  }
}

// Following a face, both lenses centre on the largest face, the first of the
// largest in the marker's order, with their mappings otherwise as they are.
TEST(Lens, FollowingAFaceTheLensesCentreOnTheLargest) {
  struct Case {
    const char* what;
    const char* effect;
    Circles faces;
    int row, col;
    int sourceRow, sourceCol;
  };
  const Circles faces = {{{500, 400}, 30}, {{200, 150}, 40}, {{600, 50}, 40}};
  const Case cases[] = {
      {"convex, s = 0.5 from the face", "convex", faces, 150, 300, 150, 225},
      {"convex, the face's centre", "convex", faces, 150, 200, 150, 200},
      {"convex, the lens ends 400 from the face", "convex", faces, 479, 639, 479, 639},
      {"convex, no face: the frame's centre", "convex", {}, 240, 420, 240, 345},
      {"concave, r = 100 from the face", "concave", faces, 150, 300, 150, 320},
      {"concave, the face's centre", "concave", faces, 150, 200, 150, 200},
      {"concave, past the left edge folds to column 0", "concave", {{{20, 240}, 50}}, 240, 5, 240, 0},
      {"concave, no face: the frame's centre", "concave", {}, 240, 420, 240, 440},
  };
  for (const Case& c : cases) {
    cv::Mat frame = CoordinatePicture(640, 480);
    ApplyEffect(frame, FindEffect(c.effect), kNoArgument, nullptr, Faces{c.faces, true});
    EXPECT_EQ(cv::Point(c.sourceCol, c.sourceRow), SourceOf(frame, c.row, c.col)) << c.what;
  }
}

// Frames wider than 46,340 pixels, where the squared distance of a row's ends
// from the centre passes 32 bits: 92,682 is the first width whose end column
// does, 100,000 gives the concave mirror thousands of wrong columns computed
// in 32; and a followed face at the left end, which doubles the reach.
TEST(Lens, WideFramesMatchTheReferenceWhereSquaredDistancesPass32Bits) {
  for (int width : {92682, 100000}) {
    const cv::Mat picture = StructuredPicture(width, 1, width);
    for (const char* name : {"convex", "concave"}) {
      const int effect = FindEffect(name);
      for (const Circles& faces : {Circles{}, Circles{{{0, 0}, 30}}}) {
        for (bool follow : {false, true}) {
          cv::Mat expected = picture.clone(), actual = picture.clone();
          reference::Reference(expected, effect, kNoArgument, Faces{faces, follow});
          ApplyEffect(actual, effect, kNoArgument, nullptr, Faces{faces, follow});
          EXPECT_TRUE(SamePixels(expected, actual)) << name << " " << width << (follow ? " followed" : "");
        }
      }
    }
  }
}

TEST(Lens, EmptyFrameIsLeftAlone) {
  for (Routine routine : {ConvexMirror, ConcaveMirror}) {
    for (cv::Size s : {cv::Size(0, 0), cv::Size(5, 0), cv::Size(0, 5)}) {
      cv::Mat frame(s, CV_8UC3);
      routine(frame);
      EXPECT_EQ(s, frame.size());
    }
  }
}

}  // namespace
}  // namespace plix
