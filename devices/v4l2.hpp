// Video4Linux spoken in one place: a device node opened through calls that
// tests can replace, and the questions the cameras and the loopback writer ask it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <linux/videodev2.h>
#include <sys/types.h>

#include "base/unique_fd.hpp"

namespace plix {

// The system calls a device node is used through; tests put stand-ins in their place.
struct V4l2Calls {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
};
const V4l2Calls& SystemV4l2Calls();

// What a node says of itself: the V4L2_CAP_ flags of this one node (a driver
// with several tells them in device_caps), and its driver, card and bus names.
struct V4l2Identity {
  uint32_t does = 0;
  std::string driver, card, bus;
};

// An open video device node, closed through its calls when it goes.
class V4l2Device {
 public:
  V4l2Device() = default;
  // Opened for writing frames: an empty device with errno set when it cannot be.
  static V4l2Device Open(const std::string& path, const V4l2Calls& calls = SystemV4l2Calls());
  // Opened only to be asked things, so that no question waits on a busy device.
  static V4l2Device OpenToAsk(const std::string& path, const V4l2Calls& calls = SystemV4l2Calls());

  explicit operator bool() const { return static_cast<bool>(fd_); }

  // One ioctl, asked again when a signal interrupts it: 0, or -1 with errno set.
  int Ask(unsigned long request, void* argument) const;
  // VIDIOC_QUERYCAP; false when the node is no video device.
  bool Identify(V4l2Identity* identity) const;
  // The pixel formats the node captures in, in its order.
  std::vector<uint32_t> CapturePixelFormats() const;
  // The sizes of a pixel format: the discrete ones, or one stepwise or continuous range alone.
  std::vector<v4l2_frmsizeenum> FrameSizes(uint32_t pixelFormat) const;
  // The frame intervals of a size, listed as FrameSizes lists sizes.
  std::vector<v4l2_frmivalenum> FrameIntervals(uint32_t pixelFormat, uint32_t width, uint32_t height) const;
  // VIDIOC_S_FMT: 0, or -1 with errno set; *format holds what the driver made of it.
  int SetFormat(v4l2_format* format) const { return Ask(VIDIOC_S_FMT, format); }
  // VIDIOC_STREAMON of one side: 0, or -1 with errno set.
  int StreamOn(v4l2_buf_type type) const {
    int side = type;
    return Ask(VIDIOC_STREAMON, &side);
  }
  // VIDIOC_S_PARM: 0, or -1 with errno set; *parameters holds what the driver made of them.
  int SetParameters(v4l2_streamparm* parameters) const { return Ask(VIDIOC_S_PARM, parameters); }
  // VIDIOC_G_PARM of the capture side; false when the node keeps none.
  bool CaptureParameters(v4l2_streamparm* parameters) const;
  // One write(), as it came: a short count or -1 with errno is the caller's to judge.
  ssize_t Write(const void* data, size_t size) const { return calls_->write(fd_.get(), data, size); }
  // Closes now: 0, or -1 with errno set; the node is gone either way.
  int Close() { return fd_.Close(); }

 private:
  V4l2Device(const V4l2Calls& calls, int fd) : calls_(&calls), fd_(fd, calls.close) {}

  const V4l2Calls* calls_ = nullptr;
  UniqueFd fd_;
};

// True for a pixel format OpenCV's Video4Linux capture turns into colour pictures.
bool CaptureReads(uint32_t pixelFormat);

}  // namespace plix
