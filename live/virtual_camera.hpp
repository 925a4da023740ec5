// The mirror's picture as a camera other programs can choose: a PipeWire camera
// node, or a v4l2loopback device for programs that open /dev/video* themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

// Hands frames to the camera on a thread of its own through a short queue:
// frames the output cannot take in time are dropped, and the caller never waits.
// The output opens with the first frame and again when the picture's size changes.
std::unique_ptr<Recorder> StartVirtualCamera(CameraOpener open);

}  // namespace plix
