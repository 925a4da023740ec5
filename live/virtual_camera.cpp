#include "live/virtual_camera.hpp"

#include <string>
#include <utility>
#include <vector>

#include "devices/camera_capture.hpp"
#include "devices/loopback_camera.hpp"
#include "devices/pipewire_camera.hpp"

namespace plix {

namespace {

// Short, so that a reader sees the newest picture: a camera is live, not a recording.
constexpr size_t kCameraQueueLimit = 2;

// The period of the pace kept while no frame comes.
constexpr std::chrono::microseconds kFramePeriod(1000000 / kVirtualCameraRate);

// Publishes frames through the output that open makes for the first one.
class CameraFeed : public FrameWriter {
 public:
  explicit CameraFeed(CameraOpener open) : open_(std::move(open)) {}

  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override {
    if (!output_) output_ = open_(frame.size(), error);
    return output_ && output_->Write(frame, ms, error);
  }

  bool Finish(std::string* error) override {
    if (!output_) return true;
    const bool finished = output_->Finish(error);
    // Dropped even when closing failed, so a later frame can open a new output and a second Finish
    // has nothing left to report.
    output_.reset();
    return finished;
  }

 private:
  CameraOpener open_;
  std::unique_ptr<FrameWriter> output_;
};

}  // namespace

CameraOpener VirtualCameraOpener(const std::string& device) {
  if (device.empty()) return OpenPipeWireCamera;
  // The device is looked up at each opening, so after a change of picture size the first loopback
  // device may be a different one.
  return [device](cv::Size size, std::string* error) -> std::unique_ptr<FrameWriter> {
    std::string path = device;
    if (device == kFirstLoopbackDevice) {
      const std::vector<Camera> outputs = ListVideoOutputs();
      if (outputs.empty()) {
        *error = "no video output device found (is the v4l2loopback module loaded?)";
        return nullptr;
      }
      path = outputs.front().path;
    }
    return OpenLoopbackCamera(path, size, error);
  };
}

VirtualCamera::VirtualCamera(CameraOpener open)
    : recorder_(std::make_unique<CameraFeed>(std::move(open)), SteadyMilliseconds, kCameraQueueLimit,
                Recorder::Worker::kKeepsPace),
      pacer_(&VirtualCamera::Pace, this) {}

VirtualCamera::~VirtualCamera() {
  std::string ignored;
  Stop(&ignored);
}

void VirtualCamera::Add(const cv::Mat& frame) {
  // Queued under the pacer's lock, so that an older frame never goes after it.
  std::lock_guard<std::mutex> lock(mutex_);
  last_ = frame;
  due_ = std::chrono::steady_clock::now() + kFramePeriod;
  recorder_.Add(frame);
}

void VirtualCamera::Pace() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (last_.empty()) {
      wake_.wait_for(lock, kFramePeriod);
      continue;
    }
    const auto due = due_;
    if (wake_.wait_until(lock, due, [&] { return stopping_ || due_ != due; })) continue;
    due_ = due + kFramePeriod;
    recorder_.Add(last_);
  }
}

bool VirtualCamera::Stop(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
  return recorder_.Stop(error);
}

std::unique_ptr<VirtualCamera> StartVirtualCamera(CameraOpener open) {
  return std::make_unique<VirtualCamera>(std::move(open));
}

}  // namespace plix
