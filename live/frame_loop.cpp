#include "live/frame_loop.hpp"

#include "detect/face_marker.hpp"

namespace plix {

FrameLoop::FrameLoop(FrameSource* source, ViewSurface& surface, const Cascade* cascade)
    : source_(source), surface_(surface), cascade_(cascade) {}

bool FrameLoop::Tick() {
  if (source_ == nullptr || !source_->Next(frame_)) return false;
  if (frame_.empty() || frame_.type() != CV_8UC3) return false;
  if (mirrored_) cv::flip(frame_, frame_, 1);
  // Faces are found on the picture as captured, before the effect bends it.
  MarkFaces(frame_, cascade_);
  ApplyEffect(frame_, effect_, &tables_);
  // The surface keeps the finished frame itself, with no copy made; the next
  // frame goes into a buffer of its own.
  surface_.Present(frame_);
  frame_.release();
  return true;
}

}  // namespace plix
