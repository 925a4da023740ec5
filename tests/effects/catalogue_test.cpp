// Pixel rules, the catalogue, and every effect against its literal reference.
#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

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

TEST(PixelRules, WriteRoundsHalfToEvenAndSaturates) {
  struct Case {
    double value;
    int stored;
  };
  const Case cases[] = {{255.6, 255}, {-3.0, 0},  {127.5, 128}, {128.5, 128}, {0.5, 0},
                        {1.5, 2},     {-0.5, 0},  {254.5, 254}, {255.5, 255}, {85.333, 85},
                        {0.67, 1},    {1e6, 255}, {-1e6, 0}};
  cv::Mat frame(1, 1, CV_8UC3, cv::Scalar(7, 7, 7));
  for (const Case& c : cases) {
    WritePixel(frame, 0, 0, cv::Scalar(c.value, c.value, c.value));
    const cv::Vec3b p = frame.at<cv::Vec3b>(0, 0);
    EXPECT_EQ(cv::Vec3b(c.stored, c.stored, c.stored), p) << "value " << c.value;
  }
}

TEST(PixelRules, ReadGivesChannelsInFrameOrderAndZeroFourth) {
  cv::Mat frame(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  frame.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
  EXPECT_EQ(cv::Scalar(10, 20, 30, 0), ReadPixel(frame, 1, 2));
}

TEST(Catalogue, TableMatchesNamesLabelsAndArguments) {
  // What the effect table fixes, written out once more so that a slip in the
  // catalogue shows; order, ids and uniqueness are checked where it is compiled.
  struct Row {
    const char* name;
    const char* label;
    int argument;
  };
  const Row rows[] = {{"convex", "凸镜", 0},  {"concave", "凹镜", 0},   {"squeeze", "挤压", 10}, {"swirl", "漩涡", 0},
                      {"sketch", "素描", 0},  {"noise", "杂色", 10},    {"blinds", "百叶窗", 20}, {"emboss", "浮雕", 0},
                      {"negative", "发色", 0}, {"mosaic", "马赛克", 10},  {"privacy", "隐私", 10}};
  ASSERT_EQ(std::size(rows), kEffects.size());
  for (const Effect& e : kEffects) {
    EXPECT_STREQ(rows[e.index].name, e.name);
    EXPECT_STREQ(rows[e.index].label, e.label);
    EXPECT_EQ(rows[e.index].argument, e.argument) << e.name;
    EXPECT_EQ(e.index, FindEffect(e.name));
    EXPECT_EQ(e.index, FindEffect(std::to_string(e.index)));
  }
  for (const char* unknown : {"", "none", "11", "-1", "Convex", "02"}) EXPECT_EQ(-1, FindEffect(unknown));
}

TEST(Catalogue, IndexOutOfRangeIsNoOp) {
  const cv::Mat picture = StructuredPicture(33, 21);
  for (int index : {-1, kEffectCount, INT_MIN, INT_MAX}) {
    cv::Mat frame = picture.clone();
    ApplyEffect(frame, index);
    EXPECT_TRUE(SamePixels(picture, frame)) << "index " << index;
  }
}

// Every effect, through the catalogue, against its reference.
class EveryEffect : public ::testing::TestWithParam<Effect> {
 protected:
  const Effect& effect() const { return GetParam(); }
  cv::Mat Expected(const cv::Mat& picture) const {
    cv::Mat expected = picture.clone();
    reference::kReferences[effect().index](expected, effect().argument, {});
    return expected;
  }
};

// Sizes where the edge rules bite: single rows and columns, sizes just off a
// block, band or cell, the examples' frames, and a frame wider than the lens.
const cv::Size kShapes[] = {
    {1, 1},     {2, 1},     {1, 2},     {2, 2},     {3, 3},     {2, 3},     {5, 5},
    {6, 6},     {7, 7},     {9, 9},     {10, 10},   {11, 11},   {12, 12},   {11, 7},
    {12, 13},   {13, 12},   {17, 17},   {19, 39},   {21, 40},   {28, 18},   {46, 7},
    {41, 41},   {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {641, 481},
    {480, 640}, {640, 576}, {1280, 97},
};

TEST_P(EveryEffect, MatchesReferencePlainAndInPaddedRows) {
  for (const cv::Size shape : kShapes) {
    const cv::Mat picture = StructuredPicture(shape.width, shape.height, 7 + effect().index);
    const cv::Mat expected = Expected(picture);
    for (int pad : {0, 1, 64}) {
      PaddedFrame padded(picture, pad);
      ApplyEffect(padded.view, effect().index);
      EXPECT_TRUE(SamePixels(expected, padded.view)) << shape << " row padding " << pad;
      EXPECT_TRUE(padded.SentinelIntact()) << shape << " row padding " << pad;
    }
  }
}

// Every small size, plain and padded, in one sweep: sizes change from call to
// call, so anything kept for an earlier size would show at once.
TEST_P(EveryEffect, MatchesReferenceOnEverySmallSize) {
  for (int h = 1; h <= 17; ++h) {
    for (int w = 1; w <= 17; ++w) {
      const cv::Mat picture = StructuredPicture(w, h, 100 * w + h);
      const cv::Mat expected = Expected(picture);
      for (int pad : {0, 3}) {
        PaddedFrame padded(picture, pad);
        ApplyEffect(padded.view, effect().index);
        ASSERT_TRUE(SamePixels(expected, padded.view)) << w << "x" << h << " pad " << pad;
        ASSERT_TRUE(padded.SentinelIntact()) << w << "x" << h << " pad " << pad;
      }
    }
  }
}

// As the live view applies them, keeping tables: a camera that changes its
// size gets each size's own picture, from the first frame of a size, the one
// that builds its table, and those that find it kept.
TEST_P(EveryEffect, KeptTablesFollowTheFrameSize) {
  RemapTables tables;
  const cv::Size sizes[] = {{320, 240}, {320, 240}, {321, 241}, {320, 240}, {12, 5},   {12, 5},
                            {240, 320}, {321, 241}, {320, 240}, {3, 2},     {3, 2},    {321, 241}};
  for (const cv::Size s : sizes) {
    const cv::Mat picture = StructuredPicture(s.width, s.height, s.width + s.height);
    PaddedFrame padded(picture, 1);
    ApplyEffect(padded.view, effect().index, &tables);
    EXPECT_TRUE(SamePixels(Expected(picture), padded.view)) << s;
    EXPECT_TRUE(padded.SentinelIntact()) << s;
  }
}

// Faces on a width x height frame: none, one in the middle, at the corners and
// edges, several with the largest twice (the first of them leads), one larger
// than the frame, and one of radius 0.
std::vector<std::pair<std::string, Circles>> FaceSets(int w, int h) {
  const int r = std::max(1, std::min(w, h) / 6);
  return {
      {"none", {}},
      {"middle", {{{w / 2, h / 2}, r}}},
      {"top-left corner", {{{0, 0}, r}}},
      {"bottom-right corner", {{{w - 1, h - 1}, r}}},
      {"top-right corner and left edge", {{{w - 1, 0}, r}, {{0, h / 2}, r + 1}}},
      {"bottom edge", {{{w / 3, h - 1}, r + 3}}},
      {"several, the largest twice", {{{w / 3, h / 3}, r}, {{w - 1 - w / 4, h / 2}, r + 2}, {{w / 4, h - 1}, r + 2}}},
      {"larger than the frame", {{{w / 2, h / 3}, w + h}}},
      {"radius 0", {{{w / 2, h / 2}, 0}}},
  };
}

// The effect with those faces on copies of picture, plain and in padded rows
// and twice with the tables (the second frame of a shape builds its table), gives expected.
void ExpectPlainPaddedAndWithTables(const Effect& e, const cv::Mat& picture, const Faces& faces, RemapTables& tables,
                                    const cv::Mat& expected, const std::string& what) {
  for (int pad : {0, 5}) {
    PaddedFrame padded(picture, pad);
    ApplyEffect(padded.view, e.index, e.argument, nullptr, faces);
    EXPECT_TRUE(SamePixels(expected, padded.view)) << what << " pad " << pad;
    EXPECT_TRUE(padded.SentinelIntact()) << what << " pad " << pad;
  }
  for (int again = 0; again < 2; ++again) {
    cv::Mat frame = picture.clone();
    ApplyEffect(frame, e.index, e.argument, &tables, faces);
    EXPECT_TRUE(SamePixels(expected, frame)) << what << " with tables";
  }
}

// With faces, followed or not, afresh and with kept tables, plain and in
// padded rows: the effects that use the faces give their references' pictures,
// and the others the same as without faces.
TEST_P(EveryEffect, MatchesReferenceWithFacesFollowedOrNot) {
  const cv::Size shapes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {7, 5}, {13, 12}, {12, 13}, {41, 41},
                             {46, 7}, {160, 120}, {641, 481}, {640, 480}, {480, 640}, {1280, 97}};
  RemapTables tables;
  for (const cv::Size shape : shapes) {
    const cv::Mat picture = StructuredPicture(shape.width, shape.height, 31 + effect().index);
    for (const auto& [name, circles] : FaceSets(shape.width, shape.height)) {
      for (bool follow : {false, true}) {
        const Faces faces{circles, follow};
        cv::Mat expected = picture.clone();
        reference::Reference(expected, effect().index, effect().argument, faces);
        const std::string what = ::testing::PrintToString(shape) + " faces " + name + (follow ? " followed" : "");
        ExpectPlainPaddedAndWithTables(effect(), picture, faces, tables, expected, what);
      }
    }
  }
}

// On BGRA frames, on each instruction set, afresh and with kept tables, plain
// and in padded rows, with faces followed or not: the effects that take them
// give the BGR picture's bytes and keep every alpha byte; the others leave the frame alone.
TEST_P(EveryEffect, BgraFramesGetTheBgrPictureAndKeepTheirAlpha) {
  const cv::Size shapes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {7, 5}, {13, 12}, {19, 39}, {41, 41},
                             {101, 75}, {641, 481}, {640, 480}, {1280, 97}};
  test::ForEachInstructionSet({InstructionSet::kSse2, InstructionSet::kAvx2, InstructionSet::kAvx512Vbmi},
                              [&](InstructionSet) {
    RemapTables tables;
    for (const cv::Size shape : shapes) {
      const cv::Mat picture = StructuredPicture(shape.width, shape.height, 53 + effect().index);
      const cv::Mat bgra = test::WithAlpha(picture);
      const auto faceSets = FaceSets(shape.width, shape.height);
      for (const auto& [name, circles] : {faceSets[0], faceSets[6]}) {
        for (bool follow : {false, true}) {
          const Faces faces{circles, follow};
          cv::Mat bgr = picture.clone();
          ApplyEffect(bgr, effect().index, effect().argument, nullptr, faces);
          const cv::Mat expected = effect().bgra ? test::WithColours(bgra, bgr) : bgra;
          const std::string what = ::testing::PrintToString(shape) + " faces " + name + (follow ? " followed" : "");
          ExpectPlainPaddedAndWithTables(effect(), bgra, faces, tables, expected, what);
          // A geometric effect from the pixels kept apart, into a frame that holds anything, twice.
          for (int again = 0; again < 2 && effect().map != nullptr; ++again) {
            cv::Mat into(bgra.size(), CV_8UC4, cv::Scalar::all(0x5A));
            tables.Remap(into, effect().map, EffectShape(effect(), into, effect().argument, faces), &bgra);
            EXPECT_TRUE(SamePixels(expected, into)) << what << " from the pixels apart";
          }
        }
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(AllEffects, EveryEffect, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<Effect>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plix
