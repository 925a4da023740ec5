// The recorder: frames and sound written in order with their times, the live
// view never waiting for the writer, failures reported; a playing video's
// sound recorded with it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live/recorder.hpp"
#include "live/recordings.hpp"
#include "live/sources.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using std::chrono::milliseconds;
using test::ColourFrame;
using test::SameColour;

// A clock that moves only when told.
struct FakeClock {
  int64_t now = 100'000;
  Clock clock() {
    return [this] { return now; };
  }
};

// Keeps what it is given; can hold the first write until released, and can fail.
class FakeWriter : public FrameWriter {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool holdFirst = false;
    bool entered = false;
    bool released = false;
    int failAt = -1;  // the write that fails, counted from 0
    std::vector<cv::Mat> frames;
    std::vector<int64_t> ms;
    std::vector<SoundChunk> sound;
    bool finished = false;
  };
  explicit FakeWriter(Shared& shared) : shared_(shared) {}

  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override {
    std::unique_lock<std::mutex> lock(shared_.mutex);
    if (shared_.holdFirst && !shared_.entered) {
      shared_.entered = true;
      shared_.changed.notify_all();
      shared_.changed.wait(lock, [this] { return shared_.released; });
    }
    if (static_cast<int>(shared_.frames.size()) == shared_.failAt) {
      *error = "No space left on device";
      return false;
    }
    shared_.frames.push_back(frame);
    shared_.ms.push_back(ms);
    return true;
  }
  bool WriteSound(const SoundChunk& chunk, std::string*) override {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.sound.push_back(chunk);
    return true;
  }
  bool Finish(std::string*) override {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.finished = true;
    return true;
  }

 private:
  Shared& shared_;
};

TEST(Recorder, FramesAreWrittenWithTheirTimesAndTheLastLastsToTheStop) {
  const std::string path = test::ScratchPath("recording.mp4");
  std::string error;
  auto writer = OpenVideoRecording(path, cv::Size(64, 48), false, &error);
  ASSERT_TRUE(writer) << error;
  FakeClock clock;
  Recorder recorder(std::move(writer), clock.clock());
  // Shown at 0, 100 and 250 ms; a frame in the same millisecond as the one before comes 1 ms later.
  const std::vector<std::pair<int, int>> shown = {{0, 0}, {100, 1}, {250, 2}, {250, 3}};
  for (const auto& [ms, colour] : shown) {
    clock.now += ms - recorder.elapsed().count();
    recorder.Add(ColourFrame(64, 48, colour));
  }
  clock.now += 1000 - recorder.elapsed().count();
  EXPECT_EQ(milliseconds(1000), recorder.elapsed());
  ASSERT_TRUE(recorder.Stop(&error)) << error;
  EXPECT_EQ(5, recorder.written());
  EXPECT_EQ(0, recorder.dropped());

  const test::DecodedVideo video = test::DecodeVideo(path);
  EXPECT_EQ("", video.error);
  EXPECT_EQ((std::vector<double>{0, 100, 250, 251, 1000}), video.ms);
  const int colours[] = {0, 1, 2, 3, 3};
  ASSERT_EQ(5u, video.frames.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cv::Size(64, 48), video.frames[i].size());
    EXPECT_TRUE(SameColour(ColourFrame(64, 48, colours[i]), video.frames[i])) << i;
  }
}

TEST(Recorder, AWriterThatFallsBehindLosesNewFramesAndNeverHoldsUpTheCaller) {
  FakeWriter::Shared shared;
  shared.holdFirst = true;
  FakeClock clock;
  constexpr size_t kLimit = 3;
  Recorder recorder(std::make_unique<FakeWriter>(shared), clock.clock(), kLimit);
  recorder.Add(ColourFrame(8, 8, 0));
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.entered; });
  }
  // The writer is stuck in its first frame: every Add must still return at once.
  for (int i = 1; i <= 10; ++i) {
    clock.now += 30;
    recorder.Add(ColourFrame(8, 8, i));
  }
  EXPECT_EQ(static_cast<int64_t>(10 - kLimit), recorder.dropped());
  // Nor does asking it to stop.
  clock.now += 30;
  recorder.RequestStop();
  EXPECT_FALSE(recorder.done());
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.released = true;
  }
  shared.changed.notify_all();
  std::string error;
  ASSERT_TRUE(recorder.Stop(&error)) << error;
  EXPECT_TRUE(recorder.done());
  EXPECT_TRUE(shared.finished);
  // The frames that waited in the queue, then the last of them again at the stop.
  EXPECT_EQ((std::vector<int64_t>{0, 30, 60, 90, 330}), shared.ms);
  ASSERT_EQ(5u, shared.frames.size());
  EXPECT_EQ(shared.frames[3].data, shared.frames[4].data);
  EXPECT_EQ(static_cast<int64_t>(5), recorder.written());
}

// Big frames are held by their bytes, small ones by their number; one always fits.
TEST(BoundedQueue, HoldsAFewItemsAndAFewBytes) {
  BoundedQueue<int> queue(3, 100);
  EXPECT_TRUE(queue.TryPush(1, 60));
  EXPECT_FALSE(queue.TryPush(2, 41)) << "over the bytes";
  EXPECT_TRUE(queue.TryPush(3, 40));
  EXPECT_TRUE(queue.TryPush(4, 0));
  EXPECT_FALSE(queue.TryPush(5, 0)) << "over the number";
  int item = 0;
  for (int expected : {1, 3, 4}) {
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(expected, item);
  }
  EXPECT_TRUE(queue.TryPush(6, 1000)) << "alone, an item larger than the bytes";
  EXPECT_FALSE(queue.TryPush(7, 0));
  queue.Close();
  EXPECT_FALSE(queue.Push(8, 0));
  ASSERT_TRUE(queue.Pop(item)) << "what is queued outlives the close";
  EXPECT_EQ(6, item);
  EXPECT_FALSE(queue.Pop(item));
}

TEST(Recorder, AFailedWriteEndsTheRecordingWithItsReason) {
  FakeWriter::Shared shared;
  shared.failAt = 2;
  FakeClock clock;
  Recorder recorder(std::make_unique<FakeWriter>(shared), clock.clock());
  for (int i = 0; i < 4; ++i) {
    clock.now += 30;
    recorder.Add(ColourFrame(8, 8, i));
  }
  std::string error;
  EXPECT_FALSE(recorder.Stop(&error));
  EXPECT_EQ("No space left on device", error);
  EXPECT_TRUE(recorder.failed());
  EXPECT_EQ(2u, shared.frames.size());
  EXPECT_FALSE(shared.finished) << "a failed file is left as it is";
  EXPECT_FALSE(recorder.Stop(&error)) << "asked again, the answer stays";
  EXPECT_EQ("No space left on device", error);
}

// At 1000 samples a second each sample lasts a millisecond: here each holds its time.
SoundChunk Stretch(int64_t from, int count) {
  SoundChunk chunk{{}, 1000, 1, from};
  for (int i = 0; i < count; ++i) chunk.samples.push_back(static_cast<float>(from + i - FakeClock().now));
  return chunk;
}

TEST(Recorder, SoundIsCutToTheRecordingAndWhatIsNotWellFormedIsLeftOut) {
  FakeWriter::Shared shared;
  shared.holdFirst = true;
  FakeClock clock;
  const int64_t start = clock.now;
  Recorder recorder(std::make_unique<FakeWriter>(shared), clock.clock());
  recorder.Add(ColourFrame(8, 8, 0));
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.entered; });
  }
  // The writer is held in the first frame, so that all of this waits for it together.
  recorder.AddSound(Stretch(start - 30, 20));   // before the start
  recorder.AddSound(Stretch(start - 10, 20));   // half before
  recorder.AddSound(SoundChunk{{0.f, 0.f, 0.f}, 1000, 2, start});  // half a sample frame: left out
  recorder.AddSound(SoundChunk{{0.f}, 0, 1, start});                // no rate: left out
  recorder.AddSound(Stretch(start + 80, 40));   // past the stop
  clock.now += 100;
  recorder.RequestStop();
  recorder.AddSound(Stretch(start + 100, 10));  // after the stop: not taken
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.released = true;
  }
  shared.changed.notify_all();
  std::string error;
  ASSERT_TRUE(recorder.Stop(&error)) << error;
  EXPECT_EQ(2, recorder.soundDropped());
  std::vector<std::pair<int64_t, std::vector<float>>> written;
  for (const SoundChunk& chunk : shared.sound) written.emplace_back(chunk.ms, chunk.samples);
  std::vector<float> first(10), last(20);
  for (int i = 0; i < 10; ++i) first[i] = static_cast<float>(i);
  for (int i = 0; i < 20; ++i) last[i] = static_cast<float>(80 + i);
  EXPECT_EQ((std::vector<std::pair<int64_t, std::vector<float>>>{{0, first}, {80, last}}), written);
}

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
