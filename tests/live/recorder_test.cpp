// The recorder: frames and sound written in order with their times, the live
// view never waiting for the writer, failures reported.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "live/recorder.hpp"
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
    int nice = 0;  // of the thread that wrote last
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
    shared_.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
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

// Full HD and more is coded with the fastest preset, smaller pictures with the writer's own.
TEST(Recorder, ThePresetFollowsTheSize) {
  const std::pair<cv::Size, const char*> cases[] = {{{640, 480}, "veryfast"},
                                                   {{1280, 720}, "veryfast"},
                                                   {{1080, 1920}, "ultrafast"},
                                                   {{3840, 2160}, "ultrafast"}};
  for (const auto& [size, preset] : cases) {
    EXPECT_EQ(preset, RecordingPreset(size)) << size;
    EXPECT_EQ(preset, RecordingSettings(size, false).preset) << size;
  }
}

// The niceness of each of this process's threads, by thread id.
std::map<int, int> ThreadNiceness() {
  std::map<int, int> niceness;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // After the name in parentheses: state, then fields 4 to 19, the last of them the niceness.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    niceness[std::stoi(task.path().filename().string())] = std::stoi(field);
  }
  return niceness;
}

// The encoder's threads and the worker run below the live picture; the caller's priority is left alone.
TEST(Recorder, TheRecordingsThreadsGiveWayToTheLivePicture) {
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const std::map<int, int> before = ThreadNiceness();
  std::string error;
  auto writer = OpenVideoRecording(test::ScratchPath("niced.mp4"), cv::Size(1920, 1080), false, &error);
  ASSERT_TRUE(writer) << error;
  int started = 0;
  for (const auto& [id, nice] : ThreadNiceness()) {
    if (before.count(id) > 0) continue;
    ++started;
    EXPECT_EQ(own + 10, nice) << "encoder thread " << id;
  }
  EXPECT_GT(started, 0) << "the encoder codes on threads of its own";
  EXPECT_EQ(own, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));

  FakeWriter::Shared shared;
  Recorder recorder(std::make_unique<FakeWriter>(shared), SteadyMilliseconds);
  recorder.Add(ColourFrame(8, 8, 0));
  ASSERT_TRUE(recorder.Stop(&error)) << error;
  EXPECT_EQ(own + 10, shared.nice) << "the worker's";
  ASSERT_TRUE(writer->Write(ColourFrame(1920, 1080, 1), 0, &error)) << error;
  ASSERT_TRUE(writer->Finish(&error)) << error;
}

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

}  // namespace
}  // namespace plix
