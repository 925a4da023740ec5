// Noise and negative: their defining examples, checked on the shipped routines
// and on the references, the noise dots at the frame's lower and right edges,
// and the cached dot patterns as sizes and steps change.
#include <climits>

#include <gtest/gtest.h>

#include "effects/effects.hpp"
#include "effects/noise.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;
using test::StructuredPicture;

struct Implementation {
  const char* name;
  void (*routine)(cv::Mat&, int);
};
const Implementation kNoise[] = {{"shipped", AddNoise}, {"reference", reference::AddNoise}};
const Implementation kNegative[] = {{"shipped", [](cv::Mat& f, int) { Negative(f); }},
                                    {"reference", [](cv::Mat& f, int) { reference::Negative(f); }}};

enum Dot { kWhite, kBlue, kGreen, kRed, kBlack, kNone };

TEST(Noise, DotsAtTheFirstGridPoints) {
  struct Case {
    int width, height;
    int row, col;
    Dot dot;
  };
  // The dots of a grid row depend on the rows above it and on the width alone:
  // the examples' 640-wide frame needs only the rows down to the second dot row.
  const Case cases[] = {
      {46, 7, 5, 5, kWhite},     {46, 7, 5, 15, kBlue},     {46, 7, 5, 25, kNone},     {46, 7, 5, 35, kNone},
      {46, 7, 5, 45, kBlack},    {640, 17, 5, 5, kWhite},  {640, 17, 5, 15, kBlue},  {640, 17, 5, 25, kNone},
      {640, 17, 5, 35, kNone},  {640, 17, 5, 45, kBlack}, {640, 17, 15, 5, kWhite}, {640, 17, 15, 15, kBlue},
      {640, 17, 15, 25, kRed},  {640, 17, 15, 35, kBlack}, {640, 17, 15, 45, kNone}, {640, 17, 15, 55, kNone},
  };
  for (const Implementation& impl : kNoise) {
    for (const Case& c : cases) {
      const cv::Mat picture = StructuredPicture(c.width, c.height, 2);
      cv::Mat frame = picture.clone();
      impl.routine(frame, 10);
      const cv::Point plus[] = {{c.col, c.row}, {c.col, c.row - 1}, {c.col, c.row + 1}, {c.col - 1, c.row}, {c.col + 1, c.row}};
      for (const cv::Point p : plus) {
        if (p.x >= c.width) continue;  // the right neighbour of column 45 on a 46-wide frame
        const cv::Vec3b expected = c.dot == kNone ? picture.at<cv::Vec3b>(p)
                                                  : cv::Vec3b(kNoiseColors[c.dot][0], kNoiseColors[c.dot][1],
                                                              kNoiseColors[c.dot][2]);
        EXPECT_EQ(expected, frame.at<cv::Vec3b>(p))
            << impl.name << " " << c.width << "x" << c.height << " dot at row " << c.row << " col " << c.col
            << ", pixel " << p;
      }
    }
  }
}

TEST(Noise, VgaGridCounts) {
  const NoisePattern& pattern = CachedNoisePattern(640, 480, 10);
  EXPECT_EQ(3072, pattern.gridPoints);
  EXPECT_EQ(2587u, pattern.dots.size());
  EXPECT_EQ(5859, pattern.counter);
}

TEST(Noise, TouchesOnlyTheDots) {
  const cv::Mat picture = StructuredPicture(640, 480, 4);
  // Every pixel a dot covers, from the dot list.
  cv::Mat covered(480, 640, CV_8U, cv::Scalar(0));
  for (const NoiseDot& d : CachedNoisePattern(640, 480, 10).dots) {
    for (const cv::Point p : {cv::Point(d.col, d.row), cv::Point(d.col, d.row - 1), cv::Point(d.col, d.row + 1),
                              cv::Point(d.col - 1, d.row), cv::Point(d.col + 1, d.row)}) {
      covered.at<uchar>(p) = 1;
    }
  }
  EXPECT_EQ(0, cv::countNonZero(covered.rowRange(0, 4)));
  EXPECT_EQ(0, cv::countNonZero(covered.colRange(0, 4)));
  for (const Implementation& impl : kNoise) {
    cv::Mat frame = picture.clone();
    impl.routine(frame, 10);
    cv::Mat expected = frame.clone();
    picture.copyTo(expected, covered == 0);
    EXPECT_TRUE(SamePixels(expected, frame)) << impl.name;
  }
}

TEST(Noise, FramesOfFiveRowsOrColumnsOrFewerAndHugeStepsGetNoDot) {
  struct Case {
    int width, height, step;
  };
  const Case cases[] = {{1, 1, 10}, {5, 5, 10}, {5, 480, 10}, {640, 5, 10}, {46, 5, 1}, {640, 480, 100}};
  for (const Implementation& impl : kNoise) {
    for (const Case& c : cases) {
      const cv::Mat picture = StructuredPicture(c.width, c.height);
      cv::Mat frame = picture.clone();
      impl.routine(frame, c.step);
      EXPECT_TRUE(SamePixels(picture, frame)) << impl.name << " " << c.width << "x" << c.height << " step " << c.step;
    }
  }
  const cv::Mat picture = StructuredPicture(64, 48);
  cv::Mat frame = picture.clone();
  AddNoise(frame, INT_MAX);
  EXPECT_TRUE(SamePixels(picture, frame));
  EXPECT_THROW(AddNoise(frame, 0), cv::Exception);
}

// Where the last grid row is row H - 1 or the last grid column is column W - 1,
// the dots there lose their lower or right neighbour and nothing lands outside:
// the frame shows what one row and one column larger (same grid) shows inside it.
TEST(Noise, DotsOnTheLastRowOrColumnStayInsideTheFrame) {
  const cv::Size sizes[] = {{6, 6}, {16, 7}, {7, 16}, {176, 144}, {640, 576}, {176, 576}};
  for (const Implementation& impl : kNoise) {
    for (const cv::Size size : sizes) {
      const cv::Mat larger = StructuredPicture(size.width + 1, size.height + 1, 6);
      cv::Mat expected = larger.clone();
      impl.routine(expected, 10);
      const cv::Rect inside(0, 0, size.width, size.height);
      PaddedFrame frame(larger(inside), 1);
      impl.routine(frame.view, 10);
      EXPECT_TRUE(SamePixels(expected(inside), frame.view)) << impl.name << " " << size;
      EXPECT_TRUE(frame.SentinelIntact()) << impl.name << " " << size;
    }
  }
}

// More sizes and steps than the cache holds, visited twice: each call must use
// the pattern of its own size and step.
TEST(Noise, MatchesReferenceAsSizesAndStepsChange) {
  const cv::Size sizes[] = {{9, 9}, {41, 41}, {41, 16}, {176, 144}, {144, 176}, {9, 41}};
  for (int round = 0; round < 2; ++round) {
    for (const cv::Size size : sizes) {
      const cv::Mat picture = StructuredPicture(size.width, size.height, 8);
      for (int step : {1, 2, 3, 7, 10, 99}) {
        cv::Mat expected = picture.clone();
        reference::AddNoise(expected, step);
        PaddedFrame frame(picture, 2);
        AddNoise(frame.view, step);
        EXPECT_TRUE(SamePixels(expected, frame.view)) << size << " step " << step;
        EXPECT_TRUE(frame.SentinelIntact()) << size << " step " << step;
        const NoisePattern& pattern = CachedNoisePattern(size.width, size.height, step);
        EXPECT_EQ(size, cv::Size(pattern.width, pattern.height));
        EXPECT_EQ(step, pattern.step);
      }
    }
  }
}

TEST(Negative, OneColourBecomesItsComplement) {
  struct Case {
    cv::Vec3b colour, inverse;
  };
  const Case cases[] = {
      {{0, 128, 255}, {255, 127, 0}}, {{255, 255, 255}, {0, 0, 0}}, {{1, 254, 100}, {254, 1, 155}}};
  for (const Implementation& impl : kNegative) {
    for (const Case& c : cases) {
      // 7 x 5 pixels: the last row and column count too.
      cv::Mat frame(5, 7, CV_8UC3, cv::Scalar(c.colour[0], c.colour[1], c.colour[2]));
      impl.routine(frame, 0);
      EXPECT_TRUE(SamePixels(cv::Mat(5, 7, CV_8UC3, cv::Scalar(c.inverse[0], c.inverse[1], c.inverse[2])), frame))
          << impl.name << " " << c.colour;
    }
  }
}

// The shipped routine complements bytes; this holds 255 - v for every byte value,
// at every position of a row's word-sized runs and its tail, plain and padded.
TEST(Negative, EveryByteValueAtEveryOffset) {
  for (int width : {1, 5, 6, 86, 91}) {
    cv::Mat picture(3, width, CV_8UC3);
    for (int y = 0; y < 3; ++y) {
      for (int i = 0; i < 3 * width; ++i) picture.ptr<uchar>(y)[i] = static_cast<uchar>(i + 85 * y);
    }
    const cv::Mat expected = cv::Scalar::all(255) - picture;
    for (int pad : {0, 3}) {
      PaddedFrame frame(picture, pad);
      Negative(frame.view);
      EXPECT_TRUE(SamePixels(expected, frame.view)) << width << " pad " << pad;
      EXPECT_TRUE(frame.SentinelIntact()) << width << " pad " << pad;
    }
  }
}

}  // namespace
}  // namespace plix
