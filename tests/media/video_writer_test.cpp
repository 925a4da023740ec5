// Video files written and read back through FFmpeg: frame count, size,
// order, colours and timestamps; files cut short; failures; the sound track.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "media/containers.hpp"
#include "media/rational.hpp"
#include "media/video_colour.hpp"
#include "media/video_reader.hpp"
#include "media/video_writer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using test::ColourFrame;
using test::SameColour;

TEST(VideoWriter, WrittenFramesDecodeWithTheirSizeOrderColoursAndTimes) {
  struct Case {
    const char* file;
    VideoCodec codec;
    int width, height;            // given
    int encodedWidth, encodedHeight;
    Rational timeBase;
    std::vector<int64_t> pts;
    const char* encoder;
  };
  const std::vector<int64_t> variable = {0, 40, 100, 1234, 1300};
  const Case cases[] = {
      {"h264.mp4", VideoCodec::kH264, 64, 48, 64, 48, {1, 1000}, variable, "libx264"},
      {"h264.mkv", VideoCodec::kH264, 64, 48, 64, 48, {1, 1000}, variable, "libx264"},
      {"odd.mp4", VideoCodec::kH264, 65, 49, 64, 48, {1, 1000}, variable, "libx264"},
      {"mpeg4.mp4", VideoCodec::kMpeg4, 64, 48, 64, 48, {1, 1000}, variable, "mpeg4"},
      {"constant.avi", VideoCodec::kH264, 64, 48, 64, 48, {1, 25}, {0, 1, 2, 3, 4}, "libx264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::ScratchPath(c.file);
    VideoSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.timeBase = c.timeBase;
    settings.codec = c.codec;
    std::string error;
    auto writer = VideoWriter::Open(path, settings, &error);
    ASSERT_TRUE(writer) << error;
    EXPECT_EQ(c.encoder, writer->encoderName());
    EXPECT_EQ(cv::Size(c.encodedWidth, c.encodedHeight), writer->size());
    for (size_t i = 0; i < c.pts.size(); ++i) {
      ASSERT_TRUE(writer->Write(ColourFrame(c.width, c.height, static_cast<int>(i)), c.pts[i], &error)) << error;
    }
    ASSERT_TRUE(writer->Finish(&error)) << error;

    const test::DecodedVideo decoded = test::DecodeVideo(path);
    EXPECT_EQ("", decoded.error);
    ASSERT_EQ(c.pts.size(), decoded.frames.size());
    for (size_t i = 0; i < c.pts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(cv::Size(c.encodedWidth, c.encodedHeight), decoded.frames[i].size());
      EXPECT_TRUE(SameColour(ColourFrame(c.width, c.height, static_cast<int>(i)), decoded.frames[i]));
      EXPECT_NEAR(1000.0 * c.pts[i] * c.timeBase.num / c.timeBase.den, decoded.ms[i], 0.5);
    }
  }
}

// What is written is tagged with the colours it is coded in, so that a player
// (ffmpeg's own decode) shows the colours of the frames given.
TEST(VideoWriter, FramesAreCodedInTheColoursGivenAndTaggedWithThem) {
  const struct {
    const char* file;
    VideoCodec codec;
    VideoColour given;
    VideoColour tagged;  // as a reader finds it
  } cases[] = {
      {"bt601.mp4", VideoCodec::kH264, {}, {6, false, 6, 6}},
      {"bt709.mp4", VideoCodec::kH264, {1, false, 1, 1}, {1, false, 1, 1}},
      {"bt709-full.mkv", VideoCodec::kH264, {1, true, 1, 1}, {1, true, 1, 1}},
      {"bt2020.mp4", VideoCodec::kH264, {9, false, 9, 14}, {9, false, 9, 14}},
      {"mpeg4-bt709.mkv", VideoCodec::kMpeg4, {1, false, 1, 1}, {1, false, 1, 1}},
      // Motion JPEG is BT.601 full range to every player; AVI holds no tags.
      {"mjpeg.avi", VideoCodec::kMjpeg, {1, false, 1, 1}, {5, true, 6, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::ScratchPath(c.file);
    VideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.codec = c.codec;
    settings.colour = c.given;
    std::string error;
    auto writer = VideoWriter::Open(path, settings, &error);
    ASSERT_TRUE(writer) << error;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(writer->Write(ColourFrame(64, 48, i), i * 100, &error)) << error;
    ASSERT_TRUE(writer->Finish(&error)) << error;

    const auto reader = VideoReader::Open(path, &error);
    ASSERT_TRUE(reader) << error;
    const VideoColour tagged = reader->colour();
    EXPECT_TRUE(c.tagged == tagged) << tagged.matrix << " " << tagged.fullRange << " " << tagged.primaries << " "
                                    << tagged.transfer;
    // Its flat lower half within 2 of the colour given; another matrix is 10 or more off.
    const std::vector<cv::Mat> shown = test::FfmpegFrames(path, cv::Size(64, 48));
    ASSERT_EQ(5u, shown.size());
    for (int i = 0; i < 5; ++i) {
      const cv::Rect flat(0, 24, 64, 24);
      const cv::Scalar want = cv::mean(ColourFrame(64, 48, i)(flat)), got = cv::mean(shown[i](flat));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(want[k], got[k], 2) << "frame " << i << " channel " << k;
    }
  }
}

// A writer process killed half-way leaves a file that plays up to about its last second.
// Killed, or crashed in a library (a crash handler that may do only what is
// safe in a signal handler): what is on the disk plays, in FFmpeg itself too.
TEST(VideoWriter, AFileCutShortByAKillOrACrashStillDecodes) {
  constexpr int kStepMs = 100;
  struct Case {
    const char* file;
    bool live;
    int signal;
    int frames;      // written before the end
    size_t atLeast;  // frames that must decode
  };
  // The encoder holds some frames back unless live, and the last unfinished
  // second is lost; a recording's first frame is on the disk at once.
  const Case cases[] = {{"killed.mp4", false, SIGKILL, 50, 25}, {"killed.mkv", false, SIGKILL, 50, 25},
                        {"live.mp4", true, SIGKILL, 50, 39},    {"first.mp4", true, SIGSEGV, 1, 1},
                        {"aborted.mp4", true, SIGABRT, 50, 39}, {"crashed.mp4", true, SIGSEGV, 50, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::ScratchPath(c.file);
    const int ended = test::SignalEndingChild([&] {
      VideoSettings settings;
      settings.width = 64;
      settings.height = 48;
      settings.live = c.live;
      std::string error;
      auto writer = VideoWriter::Open(path, settings, &error);
      for (int i = 0; writer && i < c.frames; ++i) {
        if (!writer->Write(ColourFrame(64, 48, i), i * kStepMs, &error)) break;
      }
      raise(c.signal);
    });
    ASSERT_EQ(c.signal, ended) << "the writer did not get as far as the end";

    const test::DecodedVideo decoded = test::DecodeVideo(path);
    EXPECT_GE(decoded.frames.size(), c.atLeast);
    EXPECT_LE(decoded.frames.size(), static_cast<size_t>(c.frames));
    EXPECT_TRUE(test::OpensInFfmpeg(path, decoded.frames.size()));
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(SameColour(ColourFrame(64, 48, static_cast<int>(i)), decoded.frames[i]));
      EXPECT_NEAR(static_cast<double>(i * kStepMs), decoded.ms[i], 0.5);
    }
  }
}

// The folder of a recording removed while it records: the file is made again
// with what it held, and the recording goes on into it.
TEST(VideoWriter, ARecordingWhoseFolderIsRemovedGoesOnInTheFolderMadeAgain) {
  const std::string folder = test::ScratchPath("removed/folder");
  std::filesystem::remove_all(test::ScratchPath("removed"));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/recording.mp4";
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.live = true;
  std::string error;
  const auto writer = VideoWriter::Open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  constexpr int kFrames = 30;
  for (int i = 0; i < kFrames; ++i) {
    if (i == kFrames / 2) std::filesystem::remove_all(test::ScratchPath("removed"));
    ASSERT_TRUE(writer->Write(ColourFrame(64, 48, i), i * 100, &error)) << error;
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;
  const test::DecodedVideo decoded = test::DecodeVideo(path);
  ASSERT_EQ(static_cast<size_t>(kFrames), decoded.frames.size()) << decoded.error;
  EXPECT_TRUE(test::OpensInFfmpeg(path, kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(SameColour(ColourFrame(64, 48, i), decoded.frames[i])) << i;
}

TEST(VideoWriter, FailuresComeBackAsOneLineReasons) {
  const std::string scratch = test::ScratchPath("failures");
  std::filesystem::create_directories(scratch);
  const std::string notAFolder = scratch + "/file";
  FILE* made = std::fopen(notAFolder.c_str(), "w");
  ASSERT_TRUE(made);
  std::fclose(made);
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {scratch + "/clip.mov", "not a video file name: use .mp4, .mkv or .avi"},
      {scratch + "/clip", "not a video file name: use .mp4, .mkv or .avi"},
      {scratch + "/missing/clip.mp4", "No such file or directory"},
      {notAFolder + "/clip.mp4", "Not a directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(VideoWriter::Open(c.path, settings, &error)) << c.path;
    EXPECT_EQ(c.reason, error) << c.path;
  }
  EXPECT_EQ(std::vector<std::filesystem::path>{notAFolder},
            std::vector<std::filesystem::path>(std::filesystem::directory_iterator(scratch), {}))
      << "a failed open leaves no file";

  const std::string path = scratch + "/misuse.mkv";
  std::string error;
  auto writer = VideoWriter::Open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  EXPECT_FALSE(writer->Finish(&error)) << "a video without frames would not play";
  EXPECT_EQ("no frame to write", error);
  writer = VideoWriter::Open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  EXPECT_FALSE(writer->Write(ColourFrame(48, 64, 0), 0, &error));
  EXPECT_EQ("a frame of another size or type than the video's", error);
  writer = VideoWriter::Open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  ASSERT_TRUE(writer->Write(ColourFrame(64, 48, 0), 10, &error)) << error;
  EXPECT_FALSE(writer->Write(ColourFrame(64, 48, 1), 10, &error));
  EXPECT_EQ("frame timestamps must increase", error);
  EXPECT_FALSE(writer->Finish(&error)) << "a failed writer stays failed";
  EXPECT_EQ("frame timestamps must increase", error);
}

TEST(VideoWriter, AFullDiskIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Every write to /dev/full fails as on a full disk.
  const std::string path = test::ScratchPath("full.mp4");
  std::filesystem::create_symlink("/dev/full", path);
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  std::string error;
  auto writer = VideoWriter::Open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  bool ok = true;
  for (int i = 0; ok && i < 100; ++i) ok = writer->Write(ColourFrame(64, 48, i), i * 40, &error);
  if (ok) ok = writer->Finish(&error);
  EXPECT_FALSE(ok);
  EXPECT_NE(std::string::npos, error.find("No space left on device")) << error;
}

// Stretches of sound 100 ms apart on the clock that stamps them, each a tone
// for its first half and silence after: where each tone starts in the file
// shows where its stretch was put, whatever the pace of the sound's own clock.
TEST(VideoWriter, SoundGoesWhereItsTimeSaysThoughItsClockDriftsOrAStretchIsLost) {
  struct Case {
    const char* name;
    int rate, channels;
    double pace;             // the sound's clock against the stamps' clock
    int lostFrom, lostTo;    // stretches that never come
  };
  const Case cases[] = {
      {"in step", 48000, 2, 1.0, 0, 0},
      {"stretches lost", 48000, 2, 1.0, 12, 15},
      {"a clock 1% fast", 48000, 2, 1.01, 0, 0},
      {"a clock 1% slow", 48000, 2, 0.99, 0, 0},
      {"mono at 44.1 kHz, 0.5% fast", 44100, 1, 1.005, 0, 0},
      {"none at all: silence to the last frame", 48000, 2, 1.0, 0, 40},
  };
  constexpr int kStretches = 40, kStepMs = 100;
  // Placed within the writer's slack, give or take where the encoder lets a tone's start show.
  constexpr double kWithinMs = VideoWriter::kSoundSlackMs + 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::ScratchPath("placed.mp4");
    VideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.codec = VideoCodec::kMpeg4;
    settings.sound = true;
    std::string error;
    auto writer = VideoWriter::Open(path, settings, &error);
    ASSERT_TRUE(writer) << error;
    const int length = static_cast<int>(std::lround(c.rate * c.pace * kStepMs / 1000));
    for (int k = 0; k < kStretches; ++k) {
      ASSERT_TRUE(writer->Write(ColourFrame(64, 48, k), k * kStepMs, &error)) << error;
      if (k >= c.lostFrom && k < c.lostTo) continue;
      SoundChunk chunk{std::vector<float>(static_cast<size_t>(length * c.channels)), c.rate, c.channels, k * kStepMs};
      for (int i = 0; i < length / 2; ++i) {
        const float tone = 0.8f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / c.rate));
        for (int channel = 0; channel < c.channels; ++channel) chunk.samples[i * c.channels + channel] = tone;
      }
      ASSERT_TRUE(writer->WriteSound(chunk, &error)) << error;
    }
    ASSERT_TRUE(writer->Finish(&error)) << error;

    const test::DecodedSound sound = test::DecodeSound(path);
    ASSERT_EQ("", sound.error);
    ASSERT_EQ(48000, sound.rate);
    const auto ms = [&](size_t sample) { return sample * 1000.0 / sound.rate; };
    for (int k = 0; k < kStretches; ++k) {
      if (k >= c.lostFrom && k < c.lostTo) continue;
      // The tones before and after are further away than this.
      const auto sample = [&](int ms) { return static_cast<size_t>(std::max(0, ms)) * sound.rate / 1000; };
      size_t at = sample(k * kStepMs - 30);
      const size_t end = std::min(sound.first.size(), sample(k * kStepMs + 30));
      while (at < end && std::abs(sound.first[at]) < 0.3f) ++at;
      EXPECT_NEAR(k * kStepMs, ms(at), kWithinMs) << "stretch " << k;
    }
    if (c.lostTo == kStretches) {
      float loudest = 0;
      for (float sample : sound.first) loudest = std::max(loudest, std::abs(sample));
      EXPECT_EQ(0, loudest);
    }
    // The last stretch ends where it began plus its length, or the sound is
    // made up with silence to the last frame; its last AAC frame (1024 samples) decodes whole.
    const double lastEnds = c.lostTo == kStretches ? (kStretches - 1) * kStepMs : (kStretches - 1 + c.pace) * kStepMs;
    EXPECT_NEAR(lastEnds + 1024.0 / 48 / 2, ms(sound.first.size()), kWithinMs + 1024.0 / 48 / 2);
  }
}

}  // namespace
}  // namespace plix
