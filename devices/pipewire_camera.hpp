// The virtual camera as a node on the session's PipeWire daemon.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "pipeline/frames.hpp"

namespace plix {

// The name and description other programs list the camera under.
constexpr const char* kVirtualCameraName = "plix mirror";

// A camera node on the PipeWire daemon of this session (media.class Video/Source,
// media.role Camera) offering BGR and BGRx frames of the given size.
std::unique_ptr<FrameWriter> OpenPipeWireCamera(cv::Size size, std::string* error);

}  // namespace plix
