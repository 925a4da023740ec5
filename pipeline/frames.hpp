// The interfaces frames travel through: where they come from, where they are
// shown, where they are written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "media/sound.hpp"
#include "pipeline/camera_format.hpp"

namespace plix {

// Delivers frames; Next() gives false when there is no frame this tick.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills frame with the next CV_8UC3 picture, writing into its buffer where
  // it can: the caller hands a buffer that nothing else reads.
  virtual bool Next(cv::Mat& frame) = 0;
  // True for a camera: its frames stop only when it is lost, a file's when it ends.
  virtual bool camera() const { return false; }
  // True when every frame is the same picture: once one is given, nothing new comes.
  virtual bool still() const { return false; }
  // True once a video has given its last frame, at the latest from the Next()
  // that gives it: the loop then keeps that frame for changes of the look.
  virtual bool ended() const { return false; }
  // Starts handing the source's own sound (a video's) to sink, stamped on the
  // clock its frames are paced by; a null sink stops it. False when the source
  // has no sound of its own.
  virtual bool SetSoundSink(SoundSink sink) {
    (void)sink;
    return false;
  }
  // Asks a camera for a size and rate (an empty one leaves it as it is) and
  // gives what it delivers now; empty for anything but a camera.
  virtual CameraFormat SetCameraFormat(const CameraFormat& wanted) {
    (void)wanted;
    return {};
  }
};

// Shows finished frames stretched over its rectangle.
class ViewSurface {
 public:
  virtual ~ViewSurface() = default;
  // frame is the surface's alone to keep: nothing else writes to it afterwards.
  virtual void Present(const cv::Mat& frame) = 0;
  // The frame presented last stands for this tick too: a still picture or an
  // ended video is made once, while recordings and cameras go on at the live pace.
  virtual void Hold() {}
  // Lets go of the frame presented last, which the next Present() replaces
  // within the same tick, so that its buffer can serve the next frame; nothing
  // is shown in between.
  virtual void Withdraw() {}
};

// Where a recording's frames go: a video file, or a stand-in.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Encodes a frame shown ms milliseconds into the recording; false, with the reason, on failure.
  virtual bool Write(const cv::Mat& frame, int64_t ms, std::string* error) = 0;
  // Puts a stretch of sound at chunk.ms into the recording; a writer without a sound track passes it over.
  virtual bool WriteSound(const SoundChunk& chunk, std::string* error) {
    (void)chunk;
    (void)error;
    return true;
  }
  // Completes the file; false, with the reason, on failure.
  virtual bool Finish(std::string* error) = 0;
};

}  // namespace plix
