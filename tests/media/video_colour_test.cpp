// The colours a stream's pictures are read in: what it says, what players
// assume where it says nothing, and what is refused.
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/video_colour.hpp"

namespace plix {
namespace {

// Runs tables of tags through StreamColour, ColourProblem and FrameColour, with bare FFmpeg
// structs filled in by hand, so no file is opened or decoded. A stream's tags become a
// VideoColour, that value alone decides the refusal, and a frame's tags are then laid over the
// stream's.
TEST(VideoColour, AStreamsColoursAreWhatItSaysAndWhatPlayersAssumeElse) {
  const struct {
    const char* name;
    AVPixelFormat format;
    // Decides only what the tags leave open: untagged, 576 lines give matrix 6 and 578 give 1,
    // while a BT.2020 matrix at 480 lines stays 9 and brings primaries 9 and transfer 14 with it.
    int height;
    AVColorSpace matrix;
    AVColorRange range;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    // In the order matrix, full range, primaries, transfer; the numbers are FFmpeg's enum values,
    // so SMPTE 2084 is 16.
    VideoColour colour;
    const char* refused;  // empty when read
  } cases[] = {
      {"untagged, 576 lines", AV_PIX_FMT_YUV420P, 576, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
       AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, {6, false, 6, 6}, ""},
      {"untagged, 578 lines", AV_PIX_FMT_YUV420P, 578, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
       AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, {1, false, 1, 1}, ""},
      {"JPEG samples are full range", AV_PIX_FMT_YUVJ420P, 480, AVCOL_SPC_BT470BG, AVCOL_RANGE_UNSPECIFIED,
       AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, {5, true, 6, 6}, ""},
      {"a matrix alone", AV_PIX_FMT_YUV420P10LE, 480, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
       AVCOL_TRC_UNSPECIFIED, {9, false, 9, 14}, ""},
      {"all said", AV_PIX_FMT_YUV420P, 1080, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AVCOL_PRI_BT470BG,
       AVCOL_TRC_GAMMA28, {6, true, 5, 5}, ""},
      // A matrix is no conversion of RGB pictures: they keep the assumed one, for a writer.
      {"RGB", AV_PIX_FMT_GBRP, 1080, AVCOL_SPC_RGB, AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
       {1, false, 1, 1}, ""},
      {"YCgCo", AV_PIX_FMT_YUV420P, 480, AVCOL_SPC_YCGCO, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
       AVCOL_TRC_UNSPECIFIED, {8, false, 6, 6}, "its video's colours are coded in ycgco, which is not read"},
      {"PQ", AV_PIX_FMT_YUV420P10LE, 2160, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020,
       AVCOL_TRC_SMPTE2084, {9, false, 9, 16}, "its video is HDR (PQ), which is not converted to SDR"},
      {"HLG", AV_PIX_FMT_YUV420P10LE, 2160, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020,
       AVCOL_TRC_ARIB_STD_B67, {9, false, 9, 18}, "its video is HDR (HLG), which is not converted to SDR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed, so whatever is not set below, the width included, is 0.
    AVCodecParameters stream{};
    stream.format = c.format;
    stream.height = c.height;
    stream.color_space = c.matrix;
    stream.color_range = c.range;
    stream.color_primaries = c.primaries;
    stream.color_trc = c.transfer;
    const VideoColour colour = StreamColour(stream);
    EXPECT_TRUE(c.colour == colour) << colour.matrix << " " << colour.fullRange << " " << colour.primaries << " "
                                    << colour.transfer;
    // Takes the colour just worked out, so StreamColour has to keep values that are not read, such
    // as matrix 8 or transfer 16, for the reason to be found.
    EXPECT_EQ(c.refused, ColourProblem(colour));
  }
}

// A frame's own tags win over the stream's; where it says nothing the stream's stay.
TEST(VideoColour, AFramesOwnTagsComeFirst) {
  AVFrame frame{};
  frame.format = AV_PIX_FMT_YUV420P;
  // Zero would not do here: in FFmpeg it means RGB, not unspecified.
  frame.colorspace = AVCOL_SPC_UNSPECIFIED;
  frame.color_range = AVCOL_RANGE_UNSPECIFIED;
  frame.color_primaries = AVCOL_PRI_UNSPECIFIED;
  frame.color_trc = AVCOL_TRC_UNSPECIFIED;
  // Full range, unlike the limited range an untagged YUV420P stream gets, so a fresh guess in
  // place of the stream's value would show.
  const VideoColour stream{1, true, 1, 1};
  EXPECT_TRUE(stream == FrameColour(frame, stream));
  frame.colorspace = AVCOL_SPC_BT2020_NCL;
  frame.color_range = AVCOL_RANGE_MPEG;
  frame.color_trc = AVCOL_TRC_SMPTE2084;
  // The primaries stay the stream's 1: the frame's new matrix does not bring its own 9 along.
  EXPECT_TRUE((VideoColour{9, false, 1, 16}) == FrameColour(frame, stream));
}

}  // namespace
}  // namespace plix
