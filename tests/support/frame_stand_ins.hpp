// Frame sources and a surface for tests and benchmarks that drive the frame loop by hand.
#pragma once

#include <utility>

#include <opencv2/core.hpp>

#include "pipeline/frames.hpp"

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
