// The live view's frame loop and the two interfaces it runs on.
#pragma once

#include <opencv2/core.hpp>

#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"

namespace plix {

// Delivers frames; Next() gives false when there is no frame this tick.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills frame with the next CV_8UC3 picture, reusing its buffer where it can.
  virtual bool Next(cv::Mat& frame) = 0;
  // True for a camera: its frames stop only when it is lost, a file's when it ends.
  virtual bool camera() const { return false; }
};

// Shows finished frames stretched over its rectangle.
class ViewSurface {
 public:
  virtual ~ViewSurface() = default;
  // frame is the surface's alone to keep: nothing else writes to it afterwards.
  virtual void Present(const cv::Mat& frame) = 0;
};

// One Tick(): next frame, faces circled, current effect, one copy presented.
class FrameLoop {
 public:
  // source and cascade may be null (no camera, no cascade); none is owned.
  FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade);

  void SetEffect(int index) { effect_ = index; }
  int effect() const { return effect_; }

  // Flips every frame left to right before the faces are marked, as a mirror shows it.
  void SetMirrored(bool on) { mirrored_ = on; }
  bool mirrored() const { return mirrored_; }

  // Runs one tick; true when a frame was presented.
  bool Tick();

 private:
  FrameSource* source_;
  ViewSurface& surface_;
  const Cascade* cascade_;
  int effect_ = kDefaultEffect;
  bool mirrored_ = false;
  cv::Mat frame_;  // the frame of the current tick, handed to the surface at its end
  RemapTables tables_;  // of the sizes this loop has seen more than once
};

}  // namespace plix

namespace plix {

// One picture as the only frame, handed over without a copy.
class OnePicture : public FrameSource {
 public:
  explicit OnePicture(cv::Mat picture) : picture_(std::move(picture)) {}
  bool Next(cv::Mat& frame) override {
    if (picture_.empty()) return false;
    frame = std::move(picture_);
    return true;
  }

 private:
  cv::Mat picture_;
};

// A surface that only keeps the last frame presented.
class KeepLastFrame : public ViewSurface {
 public:
  void Present(const cv::Mat& frame) override { last_ = frame; }
  const cv::Mat& last() const { return last_; }

 private:
  cv::Mat last_;
};

}  // namespace plix
