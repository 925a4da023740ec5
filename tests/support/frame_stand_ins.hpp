// Frame sources and a surface for tests and benchmarks that drive the frame loop by hand.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "live/sources.hpp"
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

// A video's frames as pictures made already, each with its time; counts the
// frames that were made into the pictures shown.
class MadeFrames : public TimedFrames {
 public:
  MadeFrames(std::vector<cv::Mat> pictures, std::vector<double> times)
      : pictures_(std::move(pictures)), times_(std::move(times)) {}
  std::unique_ptr<TimedFrame> Read() override {
    if (next_ == pictures_.size()) return nullptr;
    const size_t i = next_++;
    return std::make_unique<Frame>(pictures_[i], times_[i], &made);
  }
  int made = 0;

 private:
  class Frame : public TimedFrame {
   public:
    Frame(cv::Mat picture, double ms, int* made) : picture_(std::move(picture)), ms_(ms), made_(made) {}
    double ms() const override { return ms_; }
    bool Picture(cv::Mat& frame) override {
      ++*made_;
      picture_.copyTo(frame);
      return true;
    }

   private:
    cv::Mat picture_;
    double ms_;
    int* made_;
  };
  std::vector<cv::Mat> pictures_;
  std::vector<double> times_;
  size_t next_ = 0;
};

// A surface that only keeps the last frame presented.
class KeepLastFrame : public ViewSurface {
 public:
  void Present(const cv::Mat& frame) override { last_ = frame; }
  void Withdraw() override { last_.release(); }
  const cv::Mat& last() const { return last_; }

 private:
  cv::Mat last_;
};

}  // namespace plix
