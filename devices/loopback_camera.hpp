// The virtual camera as a v4l2loopback device, for programs that open /dev/video* themselves.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "devices/camera_rate.hpp"
#include "devices/v4l2.hpp"
#include "pipeline/frames.hpp"

namespace plix {

// A v4l2loopback device at path, set to YUYV (or I420 when it refuses YUYV) at the
// frame size with an odd last column or row left out, started as its writer at
// kVirtualCameraRate; every frame is one write().
// A frame of another size closes the device and sets it anew.
std::unique_ptr<FrameWriter> OpenLoopbackCamera(const std::string& path, cv::Size size, std::string* error,
                                                const V4l2Calls& calls = SystemV4l2Calls());

}  // namespace plix
