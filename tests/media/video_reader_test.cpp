// Video files read through FFmpeg: what is refused before a frame is decoded;
// pictures turned as players turn them; the codecs phones record, in their
// own colours and with their own frame times.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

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

TEST(VideoReader, PicturesAreTurnedAsTheirDisplayMatrixSays) {
  const std::string stored = test::ScratchPath("stored.mp4");
  // Blurred, so that where ffmpeg puts the chroma of a turned picture matters little.
  ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10,gblur=sigma=3 -frames:v 3 -pix_fmt yuv420p "
                           "-c:v libx264 " + test::ShellQuoted(stored)));
  const test::DecodedVideo plain = test::DecodeVideo(stored);
  ASSERT_EQ("", plain.error);
  ASSERT_EQ(3u, plain.frames.size());
  using Move = std::function<cv::Mat(const cv::Mat&)>;
  const auto rotated = [](cv::RotateFlags how) {
    return Move([how](const cv::Mat& m) {
      cv::Mat out;
      cv::rotate(m, out, how);
      return out;
    });
  };
  const auto flipped = [](int how) {
    return Move([how](const cv::Mat& m) {
      cv::Mat out;
      cv::flip(m, out, how);
      return out;
    });
  };
  const Move transposed = [](const cv::Mat& m) { return cv::Mat(m.t()); };
  const struct {
    const char* name;
    int a, b, c, d;
    Move shown;
  } cases[] = {
      {"none", 1, 0, 0, 1, [](const cv::Mat& m) { return m; }},
      {"90", 0, 1, -1, 0, rotated(cv::ROTATE_90_CLOCKWISE)},  // a phone held upright
      {"180", -1, 0, 0, -1, rotated(cv::ROTATE_180)},
      {"270", 0, -1, 1, 0, rotated(cv::ROTATE_90_COUNTERCLOCKWISE)},
      {"mirrored", -1, 0, 0, 1, flipped(1)},
      {"upside down", 1, 0, 0, -1, flipped(0)},
      {"90 mirrored", 0, 1, 1, 0, transposed},
      {"270 mirrored", 0, -1, -1, 0, [](const cv::Mat& m) {
         cv::Mat half;
         cv::rotate(m, half, cv::ROTATE_180);
         return cv::Mat(half.t());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        test::TurnedMp4(stored, test::ScratchPath(std::string("turned ") + c.name + ".mp4"), c.a, c.b, c.c, c.d);
    std::string error;
    const auto reader = VideoReader::Open(path, &error);
    ASSERT_TRUE(reader) << error;
    const cv::Size shown = c.shown(plain.frames[0]).size();
    EXPECT_EQ(shown, reader->size());
    const test::DecodedVideo turned = test::DecodeVideo(path);
    ASSERT_EQ(plain.frames.size(), turned.frames.size());
    // ffmpeg turns the YUV picture before it converts it, so its chroma is
    // interpolated the other way: alike (about 2.4 a byte), not the same
    // bytes; a wrong turn is off by 35 or more.
    const std::vector<cv::Mat> player = test::FfmpegFrames(path, shown, "-sws_flags bilinear+accurate_rnd");
    ASSERT_EQ(plain.frames.size(), player.size());
    for (size_t i = 0; i < plain.frames.size(); ++i) {
      EXPECT_TRUE(test::SamePixels(c.shown(plain.frames[i]), turned.frames[i])) << "frame " << i;
      const cv::Scalar off = cv::mean(cv::abs(player[i] - turned.frames[i]) + cv::abs(turned.frames[i] - player[i]));
      EXPECT_LT(off[0] + off[1] + off[2], 3 * 6) << "frame " << i << " as ffmpeg shows it";
    }
  }
}

// As phones record them, and made as they make them: each frame read in the
// colours its stream says, byte for byte as ffmpeg converts it with the same
// swscale flags, at its own time (the frames are N * N * 10 ms apart); HDR is refused.
TEST(VideoReader, EveryCodecAPhoneRecordsIsReadInItsOwnColoursAtItsOwnTimes) {
  const std::string bt709 = "-colorspace bt709 -color_primaries bt709 -color_trc bt709";
  const struct {
    const char* file;
    std::string encoding;
    VideoColour colour;
    const char* refused;  // a part of the reason; null when read
    int height = 48;
    std::string ffmpegOptions = "";  // for ffmpeg's decode, when it assumes otherwise
  } cases[] = {
      {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p " + bt709, {1, false, 1, 1}, nullptr},
      {"h264-10bit.mp4", "-c:v libx264 -pix_fmt yuv420p10le " + bt709, {1, false, 1, 1}, nullptr},
      {"h264-full.mov",
       "-c:v libx264 -pix_fmt yuv420p -color_range pc -colorspace smpte170m -color_primaries smpte170m "
       "-color_trc smpte170m",
       {6, true, 6, 6}, nullptr},
      {"hevc.mov", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p " + bt709, {1, false, 1, 1}, nullptr},
      {"hevc-10bit-bt2020.mp4",
       "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt2020nc "
       "-color_primaries bt2020 -color_trc bt2020-10",
       {9, false, 9, 14}, nullptr},
      {"vp9.webm", "-c:v libvpx-vp9 -cpu-used 8 -pix_fmt yuv420p " + bt709, {1, false, 1, 1}, nullptr},
      {"vp9-10bit.webm", "-c:v libvpx-vp9 -cpu-used 8 -pix_fmt yuv420p10le " + bt709, {1, false, 1, 1}, nullptr},
      {"av1.webm", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p " + bt709, {1, false, 1, 1}, nullptr},
      {"av1-10bit.webm", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p10le " + bt709, {1, false, 1, 1}, nullptr},
      // Untagged: BT.601 up to 576 lines, BT.709 above, as players assume (ffmpeg itself takes BT.601).
      {"untagged-sd.mp4", "-c:v libx264 -pix_fmt yuv420p", {6, false, 6, 6}, nullptr},
      {"untagged-hd.mp4", "-c:v libx264 -pix_fmt yuv420p", {1, false, 1, 1}, nullptr, 578,
       "-vf scale=in_color_matrix=bt709"},
      {"pq.mp4", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt2020nc "
                 "-color_primaries bt2020 -color_trc smpte2084",
       {}, "its video is HDR (PQ), which is not converted to SDR"},
      {"hlg.mp4", "-c:v libx264 -pix_fmt yuv420p10le -colorspace bt2020nc -color_primaries bt2020 "
                  "-color_trc arib-std-b67",
       {}, "its video is HDR (HLG), which is not converted to SDR"},
  };
  const std::vector<double> times = {0, 10, 40, 90, 160, 250};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::ScratchPath(c.file);
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=size=64x" + std::to_string(c.height) +
                             ":rate=25 -frames:v 6 -vf settb=1/1000,setpts=N*N*10 -fps_mode passthrough "
                             "-enc_time_base 1:1000 " + c.encoding + " " + test::ShellQuoted(path)));
    std::string error;
    const auto reader = VideoReader::Open(path, &error);
    if (c.refused != nullptr) {
      EXPECT_FALSE(reader);
      EXPECT_EQ(c.refused, error);
      continue;
    }
    ASSERT_TRUE(reader) << error;
    EXPECT_TRUE(reader->colour() == c.colour) << reader->colour().matrix << " " << reader->colour().fullRange << " "
                                              << reader->colour().primaries << " " << reader->colour().transfer;
    const test::DecodedVideo read = test::DecodeVideo(path);
    EXPECT_EQ("", read.error);
    EXPECT_EQ(times, read.ms);
    const std::vector<cv::Mat> ffmpeg =
        test::FfmpegFrames(path, cv::Size(64, c.height), "-sws_flags bilinear+accurate_rnd " + c.ffmpegOptions);
    ASSERT_EQ(ffmpeg.size(), read.frames.size());
    for (size_t i = 0; i < ffmpeg.size(); ++i) EXPECT_TRUE(test::SamePixels(ffmpeg[i], read.frames[i])) << i;
  }
}

}  // namespace
}  // namespace plix
