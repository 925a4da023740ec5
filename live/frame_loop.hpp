// The live view's frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <opencv2/core.hpp>

#include "pipeline/frames.hpp"
#include "pipeline/render_frame.hpp"

namespace plix {

// One Tick(): next frame, faces circled, current effect, one copy presented.
class FrameLoop {
 public:
  // source and cascade may be null (no camera, no cascade); none is owned.
  FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade);

  // The effect from the next tick on, with the catalogue's argument or another.
  void SetEffect(int index);
  void SetEffect(int index, int argument);
  int effect() const { return style_.effect; }

  // Flips every frame left to right before the faces are marked, as a mirror shows it.
  void SetMirrored(bool on) { style_.mirrored = on; }
  bool mirrored() const { return style_.mirrored; }

  // Centres the lens effects on the largest face circled in each frame.
  void SetFollowFace(bool on) { style_.follow = on; }
  bool followsFace() const { return style_.follow; }

  // Shown each frame once its faces are marked, before the effect; null for none.
  void SetMarkedFrameObserver(MarkedObserver observer) { markedObserver_ = std::move(observer); }

  // Runs one tick; true when a frame was presented. From a source that gives
  // nothing new (a still picture, a video that ended) its last picture is made
  // again only when the effect or the mirroring changes: otherwise the surface
  // is told to hold what it shows, and the tick does no other work.
  bool Tick();
  // The frames presented so far.
  int64_t presented() const { return presentedCount_; }

  // Forgets the last picture of the source: the dialog opened another one.
  void SourceChanged() { kept_.release(); }

 private:
  // Everything besides the picture that decides what a tick makes of it.
  struct Look {
    int effect;
    bool mirrored;
    bool follow;
    bool observed;  // a new observer has not seen the picture yet
    bool operator==(const Look& other) const {
      return effect == other.effect && mirrored == other.mirrored && follow == other.follow &&
             observed == other.observed;
    }
  };

  bool GivesNothingNew() const { return source_->still() || source_->ended(); }

  FrameSource* source_;
  ViewSurface& surface_;
  FrameStyle style_;
  MarkedObserver markedObserver_;
  // The frames' buffers: the one the surface shows and the tick's own take
  // turns, so a source of one size allocates them once.
  FramePool pool_;
  cv::Mat frame_;  // the frame of the current tick, handed to the surface at its end
  cv::Mat kept_;   // as the source gave it, while the source gives nothing new
  cv::Size size_;  // of the last frame the source gave
  Look presented_{kDefaultEffect, false, false, false};  // what the last presented frame was made with
  int64_t presentedCount_ = 0;
  RemapTables tables_{&pool_};  // of the sizes this loop has seen more than once
};

}  // namespace plix
