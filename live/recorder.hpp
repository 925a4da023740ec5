// Recording the presented frames to a video file without ever making the live view wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "base/bounded_queue.hpp"
#include "base/clock.hpp"
#include "media/sound.hpp"
#include "media/video_writer.hpp"
#include "pipeline/frames.hpp"

namespace plix {


// How a recording's video file is written: frames of size, coded as they come
// with the speed preset the size needs (see RecordingPreset), a sound track when asked.
VideoSettings RecordingSettings(cv::Size size, bool sound);

// The libx264 preset a recording of frames of size is coded with: the fastest
// one, ultrafast, from 1920 x 1080 on, where two cores must show the live
// picture and code it too; veryfast, the writer's own, below.
std::string RecordingPreset(cv::Size size);

// A video file at path (its extension names the container) written with
// RecordingSettings. Its encoder's threads run below the live picture's
// priority. Null, with the reason in *error, when it cannot be opened.
std::unique_ptr<FrameWriter> OpenVideoRecording(const std::string& path, cv::Size size, bool sound,
                                                std::string* error);

// Hands frames and sound to a worker thread that writes them in order through
// bounded queues: when the writer falls behind, new ones are dropped and counted.
class Recorder {
 public:
  // Frames waiting for the writer: this many, and for big frames no more than these bytes.
  static constexpr size_t kQueueLimit = 8;
  static constexpr size_t kQueueBytes = 128 << 20;
  // Stretches of sound waiting: a few seconds of a microphone's.
  static constexpr size_t kSoundQueueLimit = 256;
  static constexpr size_t kSoundQueueBytes = 8 << 20;

  // Whether the worker runs below the live picture (a recording, whose encoder
  // must never take the tick's time) or beside it (a camera that must keep its pace).
  enum class Worker { kGivesWay, kKeepsPace };

  // The recording starts now, as clock tells it.
  Recorder(std::unique_ptr<FrameWriter> writer, Clock clock, size_t queueLimit = kQueueLimit,
           Worker worker = Worker::kGivesWay);
  // Stops, if Stop has not been called.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Queues a frame stamped with the clock's time, or drops it when the queue is
  // full; never waits for the writer. The frame is kept without a copy, so its
  // pixels must not change afterwards (the frame loop presents a fresh frame every tick).
  void Add(const cv::Mat& frame);
  // Queues a stretch of sound stamped on the clock, or drops it when the queue
  // is full or it is not well formed; never waits. From any thread. What lies
  // before the start or after the stop is cut off.
  void AddSound(SoundChunk chunk);

  // Ends the recording without waiting: the worker writes what is queued, then
  // the last frame again at the current time, so that the video lasts as long
  // as the recording, and completes the file. Frames are no longer taken.
  void RequestStop();
  // True once the worker is through, file completed or failed.
  bool done() const;
  // RequestStop, then waits for the worker. False, with the first failure's
  // reason, when anything could not be written; later calls give the same answer.
  bool Stop(std::string* error);

  // True once a write has failed; frames are no longer taken then.
  bool failed() const;
  // Time since the recording started.
  std::chrono::milliseconds elapsed() const;
  int64_t written() const;
  int64_t dropped() const;
  // Stretches of sound left out.
  int64_t soundDropped() const;

 private:
  struct Item {
    cv::Mat frame;
    int64_t ms = 0;
  };
  void Run();
  // Writes one frame and counts it; false, with the failure kept, when it cannot.
  bool WriteFrame(Item& item);
  // Writes the sound waiting, cut to the recording; false, with the failure kept, when it cannot.
  bool WriteSound();
  void KeepFailure(const std::string& why);
  int64_t Now() const;
  // The next frame's timestamp: now, but always after the one before.
  int64_t NextStamp() const;

  std::unique_ptr<FrameWriter> writer_;
  Clock clock_;
  int64_t start_;
  BoundedQueue<Item> queue_;
  BoundedQueue<SoundChunk> sound_;

  mutable std::mutex mutex_;
  Item final_;  // the last frame again at the stop; empty when there is none
  bool stopping_ = false;
  bool done_ = false;
  bool failed_ = false;
  std::string failure_;
  int64_t written_ = 0;
  int64_t dropped_ = 0;
  int64_t soundDropped_ = 0;
  bool heard_ = false;  // sound has been handed on
  int64_t stopMs_ = std::numeric_limits<int64_t>::max();  // where the recording ends, once asked to stop
  cv::Mat last_;  // the last frame taken, repeated at the end
  int64_t lastMs_ = -1;
  std::thread worker_;
};

}  // namespace plix
