// The vector YUV → BGR conversion against the swscale conversion it stands in
// for: every sample value, every matrix and range, awkward sizes and padded rows.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/av_error.hpp"
#include "media/av_objects.hpp"
#include "media/video_colour.hpp"
#include "media/yuv_to_bgr.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

// A YUV picture in planes whose rows may be padded.
struct Planes {
  int width, height, chromaWidth, chromaHeight;
  int strides[3];
  std::vector<uint8_t> data[3];

  Planes(int w, int h, bool halfHeight, int padding)
      : width(w), height(h), chromaWidth(w / 2), chromaHeight(halfHeight ? h / 2 : h),
        strides{w + padding, w / 2 + padding, w / 2 + padding} {
    data[0].resize(static_cast<size_t>(strides[0]) * height);
    for (int p = 1; p < 3; ++p) data[p].resize(static_cast<size_t>(strides[p]) * chromaHeight);
  }
  uint8_t& At(int plane, int x, int y) { return data[plane][static_cast<size_t>(y) * strides[plane] + x]; }
  const uint8_t* planes[3] = {};
  const uint8_t* const* Pointers() {
    for (int p = 0; p < 3; ++p) planes[p] = data[p].data();
    return planes;
  }
};

// The picture as swscale converts it, and as YuvToBgr does (rows padded by 5 bytes).
void ExpectSameAsSwscale(Planes& picture, AVPixelFormat format, const VideoColour& colour) {
  QuietenLibrary();
  ASSERT_TRUE(YuvToBgrConverts(format, picture.width, picture.height));
  av::Scaler scaler(ColourScaler(nullptr, picture.width, picture.height, format, AV_PIX_FMT_BGR24, colour));
  ASSERT_TRUE(scaler);
  const int stride = picture.width * 3 + 5;
  // swscale may write up to a vector past a row's end.
  std::vector<uint8_t> expected(static_cast<size_t>(stride) * picture.height + 64, 0);
  std::vector<uint8_t> got(expected.size(), 0);
  uint8_t* target[1] = {expected.data()};
  const int targetStride[1] = {stride};
  ASSERT_EQ(sws_scale(scaler.get(), picture.Pointers(), picture.strides, 0, picture.height, target, targetStride),
            picture.height);
  YuvToBgr(picture.Pointers(), picture.strides, format, picture.width, picture.height, colour, got.data(), stride);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width * 3; ++x) {
      const size_t i = static_cast<size_t>(y) * stride + x;
      ASSERT_EQ(+got[i], +expected[i]) << "at column " << x / 3 << ", row " << y << ", channel " << x % 3 << " of "
                                       << picture.width << " × " << picture.height;
    }
  }
}

class YuvToBgrPath : public test::OnEachInstructionSet {};

// Every Y with every U and V, in rows swscale converts with its vector code
// (all but the last two) and in those it converts with its tables.
TEST_P(YuvToBgrPath, EverySampleValueInEveryMatrixAndRange) {
  for (const VideoColour& colour : test::kConvertedColours) {
    SCOPED_TRACE(testing::Message() << "matrix " << colour.matrix << (colour.fullRange ? " full" : " limited"));
    // Vector rows: row r holds U r / 256 and V r % 256 under every Y.
    Planes vectorRows(512, 65536 + 2, false, 3);
    for (int r = 0; r < vectorRows.height; ++r) {
      for (int x = 0; x < 512; ++x) vectorRows.At(0, x, r) = static_cast<uint8_t>(x / 2 + r);
      for (int x = 0; x < 256; ++x) {
        vectorRows.At(1, x, r) = static_cast<uint8_t>(r >> 8);
        vectorRows.At(2, x, r) = static_cast<uint8_t>(r + x);
      }
    }
    ExpectSameAsSwscale(vectorRows, AV_PIX_FMT_YUV422P, colour);
    // Table rows: two rows of 65536 columns, U along them and V down the pairs.
    Planes tableRows(2 * 8192, 2, false, 0);
    for (int part = 0; part < 8; ++part) {
      for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 8192; ++x) {
          const int sample = part * 8192 + x;  // U, V and Y each pass through all 256 values
          tableRows.At(1, x, r) = static_cast<uint8_t>(sample);
          tableRows.At(2, x, r) = static_cast<uint8_t>(sample >> 8);
          tableRows.At(0, 2 * x, r) = static_cast<uint8_t>(sample >> 5 ^ r * 85);
          tableRows.At(0, 2 * x + 1, r) = static_cast<uint8_t>((sample >> 5) + 128 + r * 37);
        }
      }
      ExpectSameAsSwscale(tableRows, AV_PIX_FMT_YUV422P, colour);
    }
  }
}

void Fill(Planes& picture, std::mt19937& random) {
  for (auto& plane : picture.data) {
    for (uint8_t& sample : plane) sample = static_cast<uint8_t>(random());
  }
}

// Random pictures of the sizes where rows, chroma rows and vectors end awkwardly.
TEST_P(YuvToBgrPath, RandomPicturesOfAwkwardSizes) {
  std::mt19937 random(33);
  // 4:2:0 heights from the shortest converted on, and widths to either side of each vector's step.
  const int sizes[][2] = {{2, 8},   {4, 10},  {6, 12},  {18, 8},   {34, 10},  {48, 14},
                          {66, 70}, {254, 32}, {16, 16}, {640, 480}, {130, 34}, {1920, 18}};
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P}) {
    const bool halfHeight = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    for (const auto& size : sizes) {
      for (const int padding : {0, 7}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", padding " << padding);
        Planes picture(size[0], size[1], halfHeight, padding);
        Fill(picture, random);
        ExpectSameAsSwscale(picture, format, test::kConvertedColours[random() % std::size(test::kConvertedColours)]);
      }
    }
    for (int height = 8; height <= 40; height += 2) {
      Planes picture(22, height, halfHeight, 1);
      Fill(picture, random);
      ExpectSameAsSwscale(picture, format, test::kConvertedColours[height % std::size(test::kConvertedColours)]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, YuvToBgrPath, ::testing::ValuesIn(kInstructionSets),
                         test::InstructionSetParamName);

// Pictures whose chroma swscale filters in ways not reproduced here are left to it.
TEST(YuvToBgr, ConvertsEvenWidthsOf8Bit420And422Only) {
  const struct {
    AVPixelFormat format;
    int width, height;
    bool converted;
  } cases[] = {{AV_PIX_FMT_YUV420P, 1920, 1080, true},     {AV_PIX_FMT_YUVJ422P, 2, 1, true},
               {AV_PIX_FMT_YUVJ420P, 2, 8, true},          {AV_PIX_FMT_YUV420P, 2, 6, false},
               {AV_PIX_FMT_YUV420P, 1921, 1080, false},    {AV_PIX_FMT_YUV420P, 1920, 1081, false},
               {AV_PIX_FMT_YUV444P, 1920, 1080, false},    {AV_PIX_FMT_YUV420P10LE, 1920, 1080, false},
               {AV_PIX_FMT_NV12, 1920, 1080, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(YuvToBgrConverts(c.format, c.width, c.height), c.converted)
        << "format " << c.format << ", " << c.width << " × " << c.height;
  }
}

}  // namespace
}  // namespace plix
