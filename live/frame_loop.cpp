#include "live/frame_loop.hpp"

namespace plix {

FrameLoop::FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade)
    : source_(source), surface_(surface) {
  style_.cascade = cascade;
}

void FrameLoop::SetEffect(int index) { SetEffect(index, CatalogueArgument(index)); }

void FrameLoop::SetEffect(int index, int argument) {
  style_.effect = index;
  style_.argument = argument;
}

bool FrameLoop::Tick() {
  if (source_ == nullptr) return false;
  const Look look{style_.effect, style_.mirrored, style_.follow, static_cast<bool>(markedObserver_)};
  frame_.release();  // a buffer the pool may hand out again
  if (!kept_.empty() && GivesNothingNew()) {
    if (look == presented_) {
      surface_.Hold();
      return false;
    }
    frame_ = pool_.Take(kept_.rows, kept_.cols, kept_.type());
    kept_.copyTo(frame_);
  } else {
    // A free buffer of the last size for the source to fill, when its frame has that size.
    frame_ = pool_.Take(size_.height, size_.width, CV_8UC3);
    if (!source_->Next(frame_)) return false;
    if (frame_.empty() || frame_.type() != CV_8UC3) return false;
    size_ = frame_.size();
    // Asked again after Next(): a video knows it ended when it gives its last frame.
    if (GivesNothingNew()) {
      kept_ = pool_.Take(frame_.rows, frame_.cols, frame_.type());
      frame_.copyTo(kept_);
    } else {
      kept_.release();
    }
  }
  presented_ = look;
  // The frame shown is replaced at the end of this tick: its buffer can hold
  // the picture as it was while a geometric effect rewrites this frame.
  surface_.Withdraw();
  RenderFrame(frame_, style_, &tables_, markedObserver_);
  // The surface keeps the finished frame itself, with no copy made; the next
  // frame goes into a buffer of its own.
  surface_.Present(frame_);
  frame_.release();
  ++presentedCount_;
  return true;
}

}  // namespace plix
