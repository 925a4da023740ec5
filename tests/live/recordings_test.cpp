// Recordings as the mirror starts and stops them: sound from any thread goes
// into the recordings that take it, and a playing video's sound with its frames.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live/recordings.hpp"
#include "live/sources.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using std::chrono::milliseconds;
using test::ColourFrame;

// Sound handed on from another thread while recordings start and stop goes
// into those that take it and no others.
TEST(Recordings, SoundFromAnotherThreadWhileRecordingsStartAndStop) {
  Recordings recordings(SteadyMilliseconds);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    while (!done) recordings.AddSound(SoundChunk{std::vector<float>(960, 0.1f), 48000, 2, SteadyMilliseconds()});
  });
  std::vector<std::string> paths;
  const std::string folder = test::ScratchPath("busy");
  for (int i = 0; i < 8; ++i) {
    std::string error;
    paths.push_back(recordings.Start(ColourFrame(64, 48, i), folder, "busy", i % 2 == 0, &error));
    ASSERT_NE("", paths.back()) << error;
    std::this_thread::sleep_for(milliseconds(20));
    recordings.Stop();
  }
  done = true;
  feeder.join();
  for (const Recordings::Ended& ended : recordings.Collect(true)) EXPECT_TRUE(ended.finished) << ended.error;
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(i % 2 == 0 ? "" : "no sound", test::DecodeSound(paths[i]).error);
  }
}

// Plays a video on a clock of its own, 10 ms a tick, into a recording started
// with the frame shown 400 ms in, handing on its sound from then; stops one
// frame after its last.
std::string RecordPlaying(const std::string& video, bool sound, const std::string& stem) {
  int64_t now = 1000;
  const Clock clock = [&now] { return now; };
  std::string error;
  auto source = OpenSource(video, &error, clock);
  EXPECT_TRUE(source) << error;
  if (!source) return "";
  Recordings recordings(clock);
  cv::Mat frame;
  while (!source->Next(frame) || now < 1400) now += 10;
  const std::string path = recordings.Start(frame, test::ScratchPath(), stem, sound, &error);
  EXPECT_NE("", path) << error;
  EXPECT_TRUE(source->SetSoundSink([&recordings](SoundChunk chunk) { recordings.AddSound(std::move(chunk)); }));
  for (int64_t added = 1; !source->ended();) {
    now += 10;
    frame.release();  // the recording holds the last one
    if (!source->Next(frame)) continue;
    recordings.Add(frame);
    // The frames go in as fast as this loop runs; the queue must not lose any.
    ++added;
    while (recordings.written() < added && !recordings.failed()) std::this_thread::yield();
  }
  now += 40;
  recordings.Stop();
  for (const Recordings::Ended& ended : recordings.Collect(true)) {
    EXPECT_TRUE(ended.finished) << ended.error;
    EXPECT_EQ(0, ended.dropped);
    EXPECT_EQ(0, ended.soundDropped);
  }
  return path;
}

TEST(Recordings, AVideosSoundIsRecordedWithItsFramesAndOnlyWhenAskedFor) {
  // Two seconds of a moving picture at 25 frames a second and a 440 Hz tone
  // at 44.1 kHz, three times as loud for the 40 ms from 1 s on.
  const std::string video = test::ScratchPath("tone.mp4");
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi "
                           "-i sine=frequency=440:beep_factor=4:sample_rate=44100:duration=2 -c:v mpeg4 -c:a aac '" +
                           video + "'";
  ASSERT_EQ(0, std::system(make.c_str()));
  const std::string withSound = RecordPlaying(video, true, "with");
  const std::string without = RecordPlaying(video, false, "without");

  const test::DecodedVideo frames = test::DecodeVideo(withSound);
  ASSERT_EQ("", frames.error);
  ASSERT_FALSE(frames.ms.empty());
  EXPECT_NEAR(1600, frames.ms.back(), 1) << "the last frame lasts to the stop";
  const test::DecodedSound sound = test::DecodeSound(withSound);
  ASSERT_EQ("", sound.error);
  const auto ms = [&](size_t sample) { return sample * 1000.0 / sound.rate; };
  EXPECT_NEAR(440, test::ToneFrequency(sound, 50, 550), 2);
  // Where the loud stretch starts: 1 s into the video, 600 ms into the recording, within a frame.
  size_t loud = 0;
  while (loud < sound.first.size() && std::abs(sound.first[loud]) < 0.25f) ++loud;
  EXPECT_NEAR(600, ms(loud), 40);
  // As long as the frames, within one frame (its last AAC frame decodes whole).
  EXPECT_NEAR(frames.ms.back(), ms(sound.first.size()), 40);

  EXPECT_EQ("no sound", test::DecodeSound(without).error);
  const test::DecodedVideo same = test::DecodeVideo(without);
  EXPECT_EQ(frames.ms, same.ms);
  ASSERT_EQ(frames.frames.size(), same.frames.size());
  for (size_t i = 0; i < frames.frames.size(); ++i) EXPECT_TRUE(test::SamePixels(frames.frames[i], same.frames[i])) << i;
}

}  // namespace
}  // namespace plix
