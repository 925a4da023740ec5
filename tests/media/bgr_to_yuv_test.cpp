// The vector BGR → YUV 4:2:0 conversion of the writer against the swscale
// conversion it stands in for: every colour, every matrix and range, awkward sizes.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/av_error.hpp"
#include "media/av_objects.hpp"
#include "media/bgr_to_yuv.hpp"
#include "media/video_colour.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

// The picture (its rows padded when it is a region of a wider one) as swscale converts it and as BgrToYuv420 does.
void ExpectSameAsSwscale(const cv::Mat& bgr, AVPixelFormat format, const VideoColour& colour) {
  QuietenLibrary();
  const int width = bgr.cols, height = bgr.rows;
  ASSERT_TRUE(BgrToYuv420Converts(format, width, height));
  av::Scaler scaler(ColourScaler(nullptr, width, height, AV_PIX_FMT_BGR24, format, colour));
  ASSERT_TRUE(scaler);
  const int strides[3] = {width + 3, width / 2 + 5, width / 2 + 1};
  const int heights[3] = {height, height / 2, height / 2};
  std::vector<uint8_t> expected[3], got[3];
  uint8_t *expectedPlanes[3], *gotPlanes[3];
  for (int p = 0; p < 3; ++p) {
    // swscale's vectors may write up to a vector past a row's end.
    expected[p].assign(static_cast<size_t>(strides[p]) * heights[p] + 64, 0);
    got[p] = expected[p];
    expectedPlanes[p] = expected[p].data();
    gotPlanes[p] = got[p].data();
  }
  const uint8_t* source[1] = {bgr.data};
  const int sourceStride[1] = {static_cast<int>(bgr.step)};
  ASSERT_EQ(sws_scale(scaler.get(), source, sourceStride, 0, height, expectedPlanes, strides), height);
  BgrToYuv420(bgr.data, bgr.step, width, height, colour, gotPlanes, strides);
  // The rows' padding is left out: swscale may write there.
  for (int p = 0; p < 3; ++p) {
    const int columns = p == 0 ? width : width / 2;
    for (int y = 0; y < heights[p]; ++y) {
      for (int x = 0; x < columns; ++x) {
        const size_t i = static_cast<size_t>(y) * strides[p] + x;
        ASSERT_EQ(+got[p][i], +expected[p][i])
            << "plane " << p << ", column " << x << ", row " << y << " of " << width << " × " << height;
      }
    }
  }
}

class BgrToYuvPath : public test::OnEachInstructionSet {};

// Every colour, each on a pair of pixels so that chroma sees it alone too.
TEST_P(BgrToYuvPath, EveryColourInEveryMatrixAndRange) {
  cv::Mat all(8192, 4096, CV_8UC3);
  for (int y = 0; y < all.rows; ++y) {
    for (int x = 0; x < all.cols; ++x) {
      const int colour = (y * all.cols + x) / 2;
      all.at<cv::Vec3b>(y, x) = cv::Vec3b(colour & 255, (colour >> 8) & 255, colour >> 16);
    }
  }
  for (const VideoColour& colour : test::kConvertedColours) {
    SCOPED_TRACE(testing::Message() << "matrix " << colour.matrix << (colour.fullRange ? " full" : " limited"));
    ExpectSameAsSwscale(all, colour.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, colour);
  }
}

// Random pictures of sizes where rows and vectors end awkwardly, some of them regions of wider ones.
TEST_P(BgrToYuvPath, RandomPicturesOfAwkwardSizes) {
  std::mt19937 random(33);
  const int sizes[][2] = {{2, 8},   {4, 10},  {6, 12},   {18, 8},    {34, 10},   {48, 14}, {66, 70},
                          {254, 32}, {16, 16}, {640, 480}, {130, 34}, {1920, 18}, {20, 40}};
  for (const auto& size : sizes) {
    for (const int padding : {0, 7}) {
      cv::Mat wide(size[1], size[0] + padding, CV_8UC3);
      for (auto it = wide.begin<cv::Vec3b>(); it != wide.end<cv::Vec3b>(); ++it) {
        *it = cv::Vec3b(random(), random(), random());
      }
      const VideoColour& colour = test::kConvertedColours[random() % std::size(test::kConvertedColours)];
      ExpectSameAsSwscale(wide.colRange(0, size[0]), AV_PIX_FMT_YUV420P, colour);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, BgrToYuvPath, ::testing::ValuesIn(kInstructionSets),
                         test::InstructionSetParamName);

// Pictures whose chroma swscale filters otherwise are left to it.
TEST(BgrToYuv420, ConvertsEvenSizesFrom8LinesOf420Only) {
  const struct {
    AVPixelFormat format;
    int width, height;
    bool converted;
  } cases[] = {{AV_PIX_FMT_YUV420P, 1920, 1080, true}, {AV_PIX_FMT_YUVJ420P, 2, 8, true},
               {AV_PIX_FMT_YUV420P, 2, 6, false},      {AV_PIX_FMT_YUV420P, 1921, 1080, false},
               {AV_PIX_FMT_YUV420P, 1920, 1081, false}, {AV_PIX_FMT_BGR0, 1920, 1080, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(BgrToYuv420Converts(c.format, c.width, c.height), c.converted)
        << "format " << c.format << ", " << c.width << " × " << c.height;
  }
}

}  // namespace
}  // namespace plix
