// Frame sources of the live view: a camera, a video file at its own pace, or a still picture.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "base/clock.hpp"
#include "devices/camera_capture.hpp"
#include "pipeline/frames.hpp"

namespace plix {

// The same picture as an endless stream: every frame is a fresh copy of it.
class StillSource : public FrameSource {
 public:
  explicit StillSource(cv::Mat picture) : picture_(std::move(picture)) {}
  bool Next(cv::Mat& frame) override;
  bool still() const override { return true; }

 private:
  cv::Mat picture_;
};

// A video's sound in order, each stretch stamped (chunk.ms) with its time in
// the video, on the same axis as the video's frames.
class TimedSound {
 public:
  virtual ~TimedSound() = default;
  // False at the end.
  virtual bool Read(SoundChunk* chunk) = 0;
};

// A video's frame with its presentation time in milliseconds, made into the
// picture shown only when it is wanted: frames passed over cost no picture.
class TimedFrame {
 public:
  virtual ~TimedFrame() = default;
  virtual double ms() const = 0;
  // The CV_8UC3 picture, into frame's buffer when it fits; false when it cannot be made.
  virtual bool Picture(cv::Mat& frame) = 0;
};

// A video's frames in order.
class TimedFrames {
 public:
  virtual ~TimedFrames() = default;
  // The next frame; null at the end.
  virtual std::unique_ptr<TimedFrame> Read() = 0;
  // The video's sound from the stretch that holds fromMs on; null when it has none.
  virtual std::unique_ptr<TimedSound> Sound(double fromMs) {
    (void)fromMs;
    return nullptr;
  }
};

// Gives each frame on the first tick at or after its presentation time, counted
// from the first frame; when ticks come too late, the frames whose time has
// passed are dropped, never shown late. Frames whose times do not increase are
// shown one per tick. Its sound, while a sink takes it, is handed on a little
// ahead of the frames, each stretch stamped with the clock time its video time
// maps to, as a frame's does.
class PacedSource : public FrameSource {
 public:
  // How far ahead of the frames the sound is handed on: far enough that the
  // sound of the last frames is in before the video ends.
  static constexpr int64_t kSoundAheadMs = 100;

  PacedSource(std::unique_ptr<TimedFrames> frames, Clock clock);
  bool Next(cv::Mat& frame) override;
  bool ended() const override { return ended_ && !pending_; }
  bool SetSoundSink(SoundSink sink) override;

 private:
  // Hands on the sound up to a little after the video time due.
  void HandSound(double due);

  std::unique_ptr<TimedFrames> frames_;
  Clock clock_;
  std::unique_ptr<TimedFrame> pending_;  // the next frame to give
  double pendingMs_ = 0;                 // when it is due
  bool ended_ = false;
  bool started_ = false;
  int64_t startClock_ = 0;  // the clock when the first frame was given
  double startMs_ = 0;      // and that frame's time
  std::unique_ptr<TimedSound> sound_;  // while a sink takes it
  SoundSink sink_;
  SoundChunk soundAhead_;  // read, not yet due
  bool haveSoundAhead_ = false;
};

// Opens what a --source argument names: a camera number, a picture file, or a
// device or video path (videos paced by their timestamps on clock). Null, with
// the reason in *error, when nothing can be opened.
std::unique_ptr<FrameSource> OpenSource(const std::string& source, std::string* error,
                                        const Clock& clock = SteadyMilliseconds);

}  // namespace plix
