// Video files read through FFmpeg: what is refused before a frame is decoded.
#include <string>

#include <gtest/gtest.h>

#include "media/containers.hpp"
#include "media/video_reader.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

TEST(VideoReader, ThePixelLimitIsInclusiveAndCheckedBeforeDecoding) {
  const std::string path = test::ScratchPath("limit.mkv");
  ASSERT_TRUE(test::WriteClip(path, 256, 256, 2, VideoCodec::kFfv1));
  std::string error;
  EXPECT_TRUE(VideoReader::Open(path, &error, 256 * 256)) << error;
  EXPECT_FALSE(VideoReader::Open(path, &error, 256 * 256 - 1));
  EXPECT_EQ("claims 256 x 256 pixels, over the limit of 65535", error);
}

}  // namespace
}  // namespace plix
