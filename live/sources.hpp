// Frame sources of the live view: a camera or video through OpenCV, or a still picture.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "live/frame_loop.hpp"

namespace plix {

// Frames of an opened cv::VideoCapture (camera, device or video file).
class CaptureSource : public FrameSource {
 public:
  explicit CaptureSource(cv::VideoCapture capture) : capture_(std::move(capture)) {}
  bool Next(cv::Mat& frame) override;

 private:
  cv::VideoCapture capture_;
};

// The same picture as an endless stream: every frame is a fresh copy of it.
class StillSource : public FrameSource {
 public:
  explicit StillSource(cv::Mat picture) : picture_(std::move(picture)) {}
  bool Next(cv::Mat& frame) override;

 private:
  cv::Mat picture_;
};

// Opens what a --source argument names: empty for the first camera found, a
// camera number, a picture file, or a device or video path. Null, with the
// reason in *error, when nothing can be opened.
std::unique_ptr<FrameSource> OpenSource(const std::string& source, std::string* error);

}  // namespace plix
