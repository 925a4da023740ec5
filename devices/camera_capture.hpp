// Cameras: the Video4Linux devices found, and their frames read through OpenCV's capture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <opencv2/core.hpp>

#include "base/unique_fd.hpp"
#include "devices/camera_formats.hpp"
#include "pipeline/frames.hpp"

namespace plix {

// Frames of an opened camera or video device, read by a process of its own
// (devices/camera_reader.hpp) and received on a thread of this one, so that the
// live view never waits long for the device, and a device or V4L2 layer that
// stalls or crashes never holds or ends the program.
class CaptureSource : public FrameSource {
 public:
  // Starts the reader of a camera (option and target as the reader takes them)
  // and waits up to waitMs for its first word; null when it cannot be started
  // or says the device cannot be opened. A reader still opening when the wait
  // is over is given back as it is: it delivers once the device has opened.
  static std::unique_ptr<CaptureSource> Start(const std::string& option, const std::string& target, int waitMs);
  // Ends the reader at once, whatever it is doing.
  ~CaptureSource() override;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  // The newest frame received since the last call, or false when none has come.
  // The first call starts the reading, unless SetCameraFormat did.
  bool Next(cv::Mat& frame) override;
  bool camera() const override { return true; }
  // Waits up to the reader's answer time for what the device delivers then;
  // a reader still opening is asked and gives what it had (nothing) at once.
  CameraFormat SetCameraFormat(const CameraFormat& wanted) override;

 private:
  enum class Reader { kOpening, kOpen, kGone };

  CaptureSource(pid_t pid, int socket);
  void Receive();
  // Sends a kSetFormat; false when the reader is gone. Called with mutex_ held.
  bool Ask(const CameraFormat& wanted);

  const pid_t pid_;
  const UniqueFd socket_;
  std::mutex mutex_;
  std::condition_variable answered_;
  Reader reader_ = Reader::kOpening;
  bool asked_ = false;     // reading started
  uint64_t answers_ = 0;   // kFormat answers received
  CameraFormat format_;    // as the reader said last
  cv::Mat newest_;         // empty once taken
  std::thread receiver_;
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
