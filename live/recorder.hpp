// Recording the presented frames to a video file without ever making the live view wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "live/bounded_queue.hpp"
#include "live/clock.hpp"

namespace plix {

// Where a recording's frames go: a video file, or a stand-in.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Encodes a frame shown ms milliseconds into the recording; false, with the reason, on failure.
  virtual bool Write(const cv::Mat& frame, int64_t ms, std::string* error) = 0;
  // Completes the file; false, with the reason, on failure.
  virtual bool Finish(std::string* error) = 0;
};

// A video file at path (its extension names the container) for frames of the given size.
// Null, with the reason in *error, when it cannot be opened.
std::unique_ptr<FrameWriter> OpenVideoRecording(const std::string& path, cv::Size size, std::string* error);

// Hands frames to a worker thread that writes them in order through a bounded
// queue: when the writer falls behind, new frames are dropped and counted.
class Recorder {
 public:
  // Frames waiting for the writer: this many, and for big frames no more than these bytes.
  static constexpr size_t kQueueLimit = 8;
  static constexpr size_t kQueueBytes = 128 << 20;

  // The recording starts now, as clock tells it.
  Recorder(std::unique_ptr<FrameWriter> writer, Clock clock, size_t queueLimit = kQueueLimit);
  // Stops, if Stop has not been called.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Queues a frame stamped with the clock's time, or drops it when the queue is
  // full; never waits for the writer. The frame is kept without a copy, so its
  // pixels must not change afterwards (the frame loop presents a fresh frame every tick).
  void Add(const cv::Mat& frame);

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

 private:
  struct Item {
    cv::Mat frame;
    int64_t ms = 0;
  };
  void Run();
  // Writes one frame and counts it; false, with the failure kept, when it cannot.
  bool WriteFrame(Item& item);
  int64_t Now() const;
  // The next frame's timestamp: now, but always after the one before.
  int64_t NextStamp() const;

  std::unique_ptr<FrameWriter> writer_;
  Clock clock_;
  int64_t start_;
  BoundedQueue<Item> queue_;

  mutable std::mutex mutex_;
  Item final_;  // the last frame again at the stop; empty when there is none
  bool stopping_ = false;
  bool done_ = false;
  bool failed_ = false;
  std::string failure_;
  int64_t written_ = 0;
  int64_t dropped_ = 0;
  cv::Mat last_;  // the last frame taken, repeated at the end
  int64_t lastMs_ = -1;
  std::thread worker_;
};

}  // namespace plix
