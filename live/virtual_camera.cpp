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

// Publishes frames through outputs that open does, one per picture size.
class CameraFeed : public FrameWriter {
 public:
  explicit CameraFeed(CameraOpener open) : open_(std::move(open)) {}

  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override {
    if (!output_ || frame.size() != size_) {
      // Readers cannot follow a change of size: the old camera goes, a new one comes.
      if (!Finish(error)) return false;
      output_ = open_(frame.size(), error);
      if (!output_) return false;
      size_ = frame.size();
    }
    return output_->Write(frame, ms, error);
  }

  bool Finish(std::string* error) override {
    if (!output_) return true;
    const bool finished = output_->Finish(error);
    output_.reset();
    return finished;
  }

 private:
  CameraOpener open_;
  std::unique_ptr<FrameWriter> output_;
  cv::Size size_;
};

}  // namespace

CameraOpener VirtualCameraOpener(const std::string& device) {
  if (device.empty()) return OpenPipeWireCamera;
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

std::unique_ptr<Recorder> StartVirtualCamera(CameraOpener open) {
  return std::make_unique<Recorder>(std::make_unique<CameraFeed>(std::move(open)),
                                    SteadyMilliseconds, kCameraQueueLimit);
}

}  // namespace plix
