// The one decoder opener and the one decoding loop every reader shares: each
// stream type found or told missing, every frame out, other streams' packets
// handed back.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "media/containers.hpp"
#include "media/decoding.hpp"
#include "media/picture_file.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

// A WAV file of 16-bit mono samples at 8 kHz, nothing but sound.
void WriteWav(const std::string& path, int samples) {
  const auto le = [](std::string& to, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string wav = "RIFF";
  le(wav, 36 + 2 * samples, 4);
  wav += "WAVEfmt ";
  le(wav, 16, 4);
  le(wav, 1, 2);  // PCM
  le(wav, 1, 2);  // mono
  le(wav, 8000, 4);
  le(wav, 16000, 4);
  le(wav, 2, 2);
  le(wav, 16, 2);
  wav += "data";
  le(wav, 2 * samples, 4);
  for (int i = 0; i < samples; ++i) le(wav, static_cast<uint32_t>(i * 7), 2);
  test::WriteBytes(path, wav);
}

TEST(StreamDecoder, FindsTheStreamOfItsTypeAndDecodesItAllOrSaysThereIsNone) {
  const std::string clip = test::ScratchPath("clip.mkv");
  ASSERT_TRUE(test::WriteClip(clip, 64, 48, 5, VideoCodec::kFfv1));
  const std::string wav = test::ScratchPath("tone.wav");
  WriteWav(wav, 3000);
  const std::string both = test::ScratchPath("both.mp4");
  ASSERT_TRUE(test::WriteClip(both, 64, 48, 10, VideoCodec::kMpeg4, true));
  struct Case {
    std::string path;
    AVMediaType type;
    std::string reason;  // of a failed open
    int64_t decoded;     // frames of video, samples of sound
    bool otherPackets;   // packets of another stream come back
  };
  const Case cases[] = {
      {clip, AVMEDIA_TYPE_VIDEO, "", 5, false},
      {clip, AVMEDIA_TYPE_AUDIO, "none here", 0, false},
      {wav, AVMEDIA_TYPE_AUDIO, "", 3000, false},
      {wav, AVMEDIA_TYPE_VIDEO, "none here", 0, false},
      {both, AVMEDIA_TYPE_VIDEO, "", 10, true},
      // Silence to the last frame at 900 ms, and the encoder's priming.
      {both, AVMEDIA_TYPE_AUDIO, "", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.type == AVMEDIA_TYPE_VIDEO ? " video" : " sound"));
    DecoderChoice choice;
    choice.type = c.type;
    choice.none = "none here";
    choice.what = "stream";
    StreamDecoder decoder;
    std::string error;
    ASSERT_EQ(c.reason.empty(), decoder.Open(c.path, kDefaultMaxPixels, choice, &error)) << error;
    EXPECT_EQ(c.reason, error);
    if (!c.reason.empty()) continue;
    EXPECT_EQ(c.type, decoder.stream->codecpar->codec_type);
    int64_t decoded = 0;
    bool otherPackets = false;
    for (Decoded got = Decoded::kFrame; got != Decoded::kEnd;) {
      got = decoder.Next(&error);
      ASSERT_NE(Decoded::kError, got) << error;
      if (got == Decoded::kFrame) decoded += c.type == AVMEDIA_TYPE_VIDEO ? 1 : decoder.frame->nb_samples;
      if (got == Decoded::kPacket) {
        EXPECT_NE(decoder.stream->index, decoder.packet->stream_index);
        otherPackets = true;
        av_packet_unref(decoder.packet.get());
      }
    }
    if (c.decoded >= 0) {
      EXPECT_EQ(c.decoded, decoded);
    } else {
      EXPECT_GE(decoded, 48000 * 9 / 10);
    }
    EXPECT_EQ(c.otherPackets, otherPackets);
    EXPECT_EQ("", decoder.readError);
  }
}

}  // namespace
}  // namespace plix
