// The mirror's picture as a camera other programs can choose: a PipeWire camera
// node, or a v4l2loopback device for programs that open /dev/video* themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "devices/pipewire_camera.hpp"
#include "live/recorder.hpp"

namespace plix {

// The --virtual-camera value that asks for the first v4l2loopback device found.
constexpr const char* kFirstLoopbackDevice = "loopback";

// Opens a camera output for frames of one size: null, with the reason, when it cannot.
// The output is a FrameWriter whose Finish closes it (the node goes, the device is closed).
using CameraOpener = std::function<std::unique_ptr<FrameWriter>(cv::Size size, std::string* error)>;

// What device names: empty for a PipeWire node, kFirstLoopbackDevice, or a device path.
CameraOpener VirtualCameraOpener(const std::string& device);

// The camera while it is on. Frames go to the output on a thread of its own through
// a short queue: frames the output cannot take in time are dropped, and the caller
// never waits. The output opens with the first frame and takes every size after it.
// While no frame comes (no source, a camera unplugged) the last one goes again at
// kVirtualCameraRate, so that readers never wait longer than a frame period for one.
class VirtualCamera {
 public:
  explicit VirtualCamera(CameraOpener open);
  // Stops, if Stop has not been called.
  ~VirtualCamera();
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  // Queues a frame, kept without a copy, or drops it when the queue is full.
  void Add(const cv::Mat& frame);
  // Ends the camera and waits for its worker; false, with the first failure's reason.
  bool Stop(std::string* error);
  bool failed() const { return recorder_.failed(); }
  // The queue alone, without the pace kept while no frame comes.
  Recorder& recorder() { return recorder_; }

 private:
  // The pacer's thread: the last frame again once a frame period passed without one.
  void Pace();

  Recorder recorder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  cv::Mat last_;
  std::chrono::steady_clock::time_point due_;  // when the last frame goes again
  std::thread pacer_;
};

std::unique_ptr<VirtualCamera> StartVirtualCamera(CameraOpener open);

}  // namespace plix
