// Pixel rules, the catalogue, and every effect against its literal reference.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

// The table holds (5, 600) and (600, 5) on a 640x480 frame so that swapped row and column
// arguments fail: the first is inside, the second is past row 479. A frame with zero width or
// height contains no pixel, not even (0, 0).
TEST(PixelRules, InImage) {
  struct Case {
    int row, col, width, height;
    bool inside;
  };
  const Case cases[] = {
      {0, 0, 640, 480, true},     {479, 639, 640, 480, true},  {480, 0, 640, 480, false},
      {0, 640, 640, 480, false},  {-1, 0, 640, 480, false},    {0, -1, 640, 480, false},
      {5, 600, 640, 480, true},   {600, 5, 640, 480, false},   {0, 0, 0, 480, false},
      {0, 0, 640, 0, false},      {0, 0, 0, 0, false},         {INT_MIN, 0, 640, 480, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.inside, InImage(c.row, c.col, c.width, c.height))
        << "row " << c.row << " col " << c.col << " in " << c.width << "x" << c.height;
  }
}

// Ties go to the even neighbour, so 127.5 and 128.5 both store 128 while 254.5 stores 254.
// Clamping must hold too: 255.5 rounds to 256 and is stored as 255, and -3.0 is stored as 0
// instead of wrapping to 253.
TEST(PixelRules, WriteRoundsHalfToEvenAndSaturates) {
  struct Case {
    double value;
    int stored;
  };
  const Case cases[] = {{255.6, 255}, {-3.0, 0},  {127.5, 128}, {128.5, 128}, {0.5, 0},
                        {1.5, 2},     {-0.5, 0},  {254.5, 254}, {255.5, 255}, {85.333, 85},
                        {0.67, 1},    {1e6, 255}, {-1e6, 0}};
  // The starting value 7 is expected by no case, so the first write cannot pass by leaving the
  // pixel alone.
  cv::Mat frame(1, 1, CV_8UC3, cv::Scalar(7, 7, 7));
  for (const Case& c : cases) {
    WritePixel(frame, 0, 0, cv::Scalar(c.value, c.value, c.value));
    const cv::Vec3b p = frame.at<cv::Vec3b>(0, 0);
    EXPECT_EQ(cv::Vec3b(c.stored, c.stored, c.stored), p) << "value " << c.value;
  }
}

// The one coloured pixel sits at row 1, column 2 of a frame with two rows, so mixing up row and
// column would not find it. A Scalar has four values and a pixel three, hence the check on the
// last.
TEST(PixelRules, ReadGivesChannelsInFrameOrderAndZeroFourth) {
  cv::Mat frame(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  frame.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
  EXPECT_EQ(cv::Scalar(10, 20, 30, 0), ReadPixel(frame, 1, 2));
}

// An effect's place in the table, its index field and its button must stay in step: entry i has
// button 1001 + i, so squeeze at 2 answers to 1003. Reordering the table breaks this test and also
// the lookup by number.
TEST(Catalogue, TableMatchesButtonsAndNames) {
  const char* names[] = {"convex", "concave", "squeeze", "swirl",    "sketch",
                         "noise",  "blinds",  "emboss",  "negative", "mosaic"};
  const char* labels[] = {"凸镜", "凹镜", "挤压", "漩涡", "素描", "杂色", "百叶窗", "浮雕", "发色", "马赛克"};
  const int arguments[] = {0, 0, 10, 0, 0, 10, 20, 0, 0, 10};
  for (int i = 0; i < kEffectCount; ++i) {
    const Effect& e = kEffects[i];
    EXPECT_EQ(i, e.index);
    EXPECT_EQ(1001 + i, e.buttonId);
    EXPECT_STREQ(names[i], e.name);
    EXPECT_STREQ(labels[i], e.label);
    EXPECT_EQ(arguments[i], e.argument);
    EXPECT_EQ(i, FindEffect(names[i]));
    EXPECT_EQ(i, FindEffect(std::to_string(i)));
  }
  EXPECT_EQ(2, kDefaultEffect);
  // Lookup is exact: "10" is one past the last index, "Convex" differs in case, and "02" is
  // refused although "2" is found.
  for (const char* unknown : {"", "none", "10", "-1", "Convex", "02"}) EXPECT_EQ(-1, FindEffect(unknown));
}

TEST(Catalogue, IndexOutOfRangeIsNoOp) {
  const cv::Mat picture = StructuredPicture(33, 21);
  for (int index : {-1, 10, INT_MIN, INT_MAX}) {
    cv::Mat frame = picture.clone();
    ApplyEffect(frame, index);
    EXPECT_TRUE(SamePixels(picture, frame)) << "index " << index;
  }
}

// Every effect, through the catalogue, against its reference on sizes where
// the edge rules bite, plain and as a view with padded rows.
struct Shape {
  int width, height;
};

// Odd and even sides, single rows and columns, and both orientations are mixed. Some sizes lie
// around the catalogue's arguments: 9 to 12 around 10, and 19, 21, 39, 40 and 41 around 20 and its
// double. Each entry must be unique, because the size becomes part of a test name.
const Shape kShapes[] = {
    {1, 1},     {2, 1},     {1, 2},     {2, 2},     {3, 3},     {2, 3},     {5, 5},
    {6, 6},     {7, 7},     {9, 9},     {10, 10},   {11, 11},   {12, 12},   {11, 7},
    {12, 13},   {13, 12},   {17, 17},   {19, 39},   {21, 40},   {28, 18},   {46, 7},
    {41, 41},   {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {641, 481},
    {480, 640}, {640, 576}, {1280, 960},
};

// The tuple's order is the order in which Combine receives its generators below: effect first,
// then shape.
class EffectMatchesReference : public ::testing::TestWithParam<std::tuple<Effect, Shape>> {};

TEST_P(EffectMatchesReference, PlainAndPaddedRows) {
  const Effect& effect = std::get<0>(GetParam());
  const Shape shape = std::get<1>(GetParam());
  const cv::Mat picture = StructuredPicture(shape.width, shape.height, 7 + effect.index);

  cv::Mat expected = picture.clone();
  // The reference table is indexed by the catalogue index, so both tables need the same order. The
  // reference gets the argument explicitly, while ApplyEffect gets the index alone and has to use
  // the catalogue's argument by itself.
  reference::kReferences[effect.index](expected, effect.argument);

  cv::Mat plain = picture.clone();
  ApplyEffect(plain, effect.index);
  EXPECT_TRUE(SamePixels(expected, plain));

  // Padding makes the view's rows non-contiguous, so code that treats the frame as one long row
  // gives a different picture or overwrites the sentinel bytes between rows.
  for (int pad : {1, 64}) {
    PaddedFrame padded(picture, pad);
    ApplyEffect(padded.view, effect.index);
    EXPECT_TRUE(SamePixels(expected, padded.view)) << "row padding " << pad;
    EXPECT_TRUE(padded.SentinelIntact()) << "row padding " << pad;
  }
}

// Every small size, plain and padded, in one sweep per effect: sizes change from
// call to call, so a table kept for an earlier size would show at once.
class EffectOnSmallFrames : public ::testing::TestWithParam<Effect> {};

// The sweep covers 289 sizes with two paddings each, inside one test so that state could carry
// over between sizes. The assertions are fatal, so the first bad size ends the sweep.
TEST_P(EffectOnSmallFrames, MatchesReferenceAndStaysInside) {
  const Effect& effect = GetParam();
  for (int h = 1; h <= 17; ++h) {
    for (int w = 1; w <= 17; ++w) {
      // The seed differs for each size because h stays below 100: 3x12 gives 312 and 12x3 gives
      // 1203.
      const cv::Mat picture = StructuredPicture(w, h, 100 * w + h);
      cv::Mat expected = picture.clone();
      reference::kReferences[effect.index](expected, effect.argument);
      for (int pad : {0, 3}) {
        PaddedFrame padded(picture, pad);
        ApplyEffect(padded.view, effect.index);
        ASSERT_TRUE(SamePixels(expected, padded.view)) << w << "x" << h << " pad " << pad;
        ASSERT_TRUE(padded.SentinelIntact()) << w << "x" << h << " pad " << pad;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, EffectOnSmallFrames, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<Effect>& info) { return std::string(info.param.name); });

// Names come out like squeeze_640x480. GoogleTest accepts only letters, digits and underscores
// here and needs each name to be unique, so both the effect and the size are included.
INSTANTIATE_TEST_SUITE_P(
    AllEffects, EffectMatchesReference,
    ::testing::Combine(::testing::ValuesIn(kEffects), ::testing::ValuesIn(kShapes)),
    [](const ::testing::TestParamInfo<EffectMatchesReference::ParamType>& info) {
      const Shape s = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(s.width) + "x" +
             std::to_string(s.height);
    });

}  // namespace
}  // namespace plix
