// The virtual camera as a node on the session's PipeWire daemon.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "devices/camera_rate.hpp"
#include "pipeline/frames.hpp"

namespace plix {

// The name and description other programs list the camera under.
constexpr const char* kVirtualCameraName = "plix mirror";

// A camera node on the PipeWire daemon of this session (media.class Video/Source,
// media.role Camera) offering, each as a plain format, BGRA, YUY2, NV12, I420,
// BGRx and BGR (the YUV ones BT.601 limited range, an odd last column or row
// left out) at the frame's size and kVirtualCameraRate. It sends the newest frame
// written at that rate, the last one again while none comes; a frame of another
// size renegotiates the same node, its readers staying linked.
std::unique_ptr<FrameWriter> OpenPipeWireCamera(cv::Size size, std::string* error);

}  // namespace plix
