// The virtual camera as a v4l2loopback device, for programs that open /dev/video* themselves.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include <opencv2/core.hpp>

#include "pipeline/frames.hpp"

namespace plix {

// The calls the loopback writer makes on its device; tests put stand-ins in their place.
struct DeviceCalls {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
};
const DeviceCalls& SystemDeviceCalls();

// A v4l2loopback device at path, set to YUYV (or I420 when it refuses YUYV) at the
// frame size with an odd last column or row left out; every frame is one write().
std::unique_ptr<FrameWriter> OpenLoopbackCamera(const std::string& path, cv::Size size, std::string* error,
                                                const DeviceCalls& calls = SystemDeviceCalls());

}  // namespace plix
