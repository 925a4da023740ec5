// Cameras: the Video4Linux devices found, and their frames read through OpenCV's capture.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "devices/camera_formats.hpp"
#include "pipeline/frames.hpp"

namespace plix {

// Frames of an opened camera or video device, read on a thread of its own, so
// that the live view never waits for the device, not even for one that stalls.
class CaptureSource : public FrameSource {
 public:
  explicit CaptureSource(cv::VideoCapture capture) : capture_(std::move(capture)) {}
  // Waits for a read under way: at most the driver's select timeout.
  ~CaptureSource() override;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  // The newest frame read since the last call, or false when none has come.
  // The first call starts the reader.
  bool Next(cv::Mat& frame) override;
  bool camera() const override { return true; }
  // Stops the reader while the device changes; the next Next() starts it again.
  CameraFormat SetCameraFormat(const CameraFormat& wanted) override;

 private:
  void Read();
  void StopReader();
  CameraFormat Current() const;

  cv::VideoCapture capture_;  // the reader's alone while it runs
  std::mutex mutex_;
  cv::Mat newest_;  // empty once taken
  bool stop_ = false;
  std::thread reader_;
};

// A video capture device: its path and the card name its driver reports.
struct Camera {
  std::string path;
  std::string card;
  // Names the same camera after a restart or a replug: the card and where it is plugged in.
  std::string key;
  std::vector<CameraFormat> formats;  // what it offers, sorted
};

// The capture devices among folder's video* device nodes, in number order, with their formats.
std::vector<Camera> ListCameras(const std::string& folder = "/dev");

// The video output devices (v4l2loopback's) among folder's video* nodes, in number order.
std::vector<Camera> ListVideoOutputs(const std::string& folder = "/dev");

// True for the text of a camera number (0, 1, …), which it puts in *number.
bool ParseCameraNumber(const std::string& text, int* number);

// True for a Video4Linux device node.
bool IsVideoDevice(const struct stat& st);

// The camera of that number or at that device path; null when it cannot be opened.
std::unique_ptr<FrameSource> OpenCamera(int number);
std::unique_ptr<FrameSource> OpenCamera(const std::string& path);

}  // namespace plix
