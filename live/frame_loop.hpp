// The live view's frame loop and the two interfaces it runs on.
#pragma once

#include <functional>
#include <utility>

#include <opencv2/core.hpp>

#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"
#include "live/camera_formats.hpp"
#include "live/sound.hpp"

namespace plix {

// Delivers frames; Next() gives false when there is no frame this tick.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills frame with the next CV_8UC3 picture, reusing its buffer where it can.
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
};

// One Tick(): next frame, faces circled, current effect, one copy presented.
class FrameLoop {
 public:
  // source and cascade may be null (no camera, no cascade); none is owned.
  FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade);

  // The effect from the next tick on, with the catalogue's argument or another.
  void SetEffect(int index);
  void SetEffect(int index, int argument);
  int effect() const { return effect_; }

  // Flips every frame left to right before the faces are marked, as a mirror shows it.
  void SetMirrored(bool on) { mirrored_ = on; }
  bool mirrored() const { return mirrored_; }

  // Shown each frame once its faces are marked, before the effect; null for none.
  void SetMarkedFrameObserver(std::function<void(const cv::Mat&)> observer) { markedObserver_ = std::move(observer); }

  // Runs one tick; true when a frame was presented. From a source that gives
  // nothing new (a still picture, a video that ended) its last picture is made
  // again only when the effect or the mirroring changes: otherwise the surface
  // is told to hold what it shows, and the tick does no other work.
  bool Tick();

  // Forgets the last picture of the source: the dialog opened another one.
  void SourceChanged() { kept_.release(); }

 private:
  // Everything besides the picture that decides what a tick makes of it.
  struct Look {
    int effect;
    bool mirrored;
    bool observed;  // a new observer has not seen the picture yet
    bool operator==(const Look& other) const {
      return effect == other.effect && mirrored == other.mirrored && observed == other.observed;
    }
  };

  bool GivesNothingNew() const { return source_->still() || source_->ended(); }

  FrameSource* source_;
  ViewSurface& surface_;
  const Cascade* cascade_;
  int effect_ = kDefaultEffect;
  int argument_ = kEffects[kDefaultEffect].argument;
  bool mirrored_ = false;
  std::function<void(const cv::Mat&)> markedObserver_;
  cv::Mat frame_;  // the frame of the current tick, handed to the surface at its end
  cv::Mat kept_;   // as the source gave it, while the source gives nothing new
  Look presented_{kDefaultEffect, false, false};  // what the last presented frame was made with
  RemapTables tables_;  // of the sizes this loop has seen more than once
};

}  // namespace plix

namespace plix {

// Gives the frame it was last handed, once, without a copy: a picture, or
// each decoded frame of a video in turn.
class HandedFrame : public FrameSource {
 public:
  void Hand(cv::Mat frame) { next_ = std::move(frame); }
  bool Next(cv::Mat& frame) override {
    if (next_.empty()) return false;
    frame = std::move(next_);  // which leaves next_ empty
    return true;
  }

 private:
  cv::Mat next_;
};

// One picture given afresh every tick, as a camera gives its frames, so that
// every tick does the whole work (benchmarks, long runs).
class PictureEveryTick : public FrameSource {
 public:
  explicit PictureEveryTick(cv::Mat picture) : picture_(std::move(picture)) {}
  bool Next(cv::Mat& frame) override {
    picture_.copyTo(frame);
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
