#include "live/frame_loop.hpp"

#include "detect/face_marker.hpp"

namespace plix {

FrameLoop::FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade)
    : source_(source), surface_(surface), cascade_(cascade) {}

void FrameLoop::SetEffect(int index) {
  SetEffect(index, index >= 0 && index < kEffectCount ? kEffects[index].argument : kNoArgument);
}

void FrameLoop::SetEffect(int index, int argument) {
  effect_ = index;
  argument_ = argument;
}

bool FrameLoop::Tick() {
  if (source_ == nullptr) return false;
  const Look look{effect_, mirrored_, static_cast<bool>(markedObserver_)};
  if (!kept_.empty() && GivesNothingNew()) {
    if (look == presented_) {
      surface_.Hold();
      return false;
    }
    kept_.copyTo(frame_);
  } else {
    if (!source_->Next(frame_)) return false;
    if (frame_.empty() || frame_.type() != CV_8UC3) return false;
    // Asked again after Next(): a video knows it ended when it gives its last frame.
    if (GivesNothingNew()) {
      frame_.copyTo(kept_);
    } else {
      kept_.release();
    }
  }
  presented_ = look;
  if (mirrored_) cv::flip(frame_, frame_, 1);
  // Faces are found on the picture as captured, before the effect bends it.
  MarkFaces(frame_, cascade_);
  if (markedObserver_) markedObserver_(frame_);
  ApplyEffect(frame_, effect_, argument_, &tables_);
  // The surface keeps the finished frame itself, with no copy made; the next
  // frame goes into a buffer of its own.
  surface_.Present(frame_);
  frame_.release();
  return true;
}

}  // namespace plix
