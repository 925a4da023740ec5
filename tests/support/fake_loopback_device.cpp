#include "tests/support/fake_loopback_device.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace plix::test {

namespace {

FakeDevice* device = nullptr;
constexpr int kFakeFd = 42;

}  // namespace

const V4l2Calls kFakeCalls = {
    [](const char*, int) {
      if (device->openError == 0) return kFakeFd;
      errno = device->openError;
      return -1;
    },
    [](int fd, unsigned long request, void* argument) {
      EXPECT_EQ(kFakeFd, fd);
      if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(argument);
        caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE;
        caps->device_caps = device->output ? V4L2_CAP_VIDEO_OUTPUT : V4L2_CAP_VIDEO_CAPTURE;
        return 0;
      }
      if (request == VIDIOC_S_FMT) {
        auto* format = static_cast<v4l2_format*>(argument);
        EXPECT_EQ(V4L2_BUF_TYPE_VIDEO_OUTPUT, format->type);
        device->formats.push_back(format->fmt.pix);
        if (device->formatError != 0) {
          errno = device->formatError;
          return -1;
        }
        if (device->refused.count(format->fmt.pix.pixelformat)) format->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        return 0;
      }
      ADD_FAILURE() << "unexpected request " << request;
      errno = ENOTTY;
      return -1;
    },
    [](int fd, const void* data, size_t size) -> ssize_t {
      EXPECT_EQ(kFakeFd, fd);
      std::unique_lock<std::mutex> lock(device->mutex);
      if (device->holdWrites) device->released.wait(lock, [] { return device->release; });
      const auto* bytes = static_cast<const uchar*>(data);
      device->frames.emplace_back(bytes, bytes + size - device->shortBy);
      return static_cast<ssize_t>(size - device->shortBy);
    },
    [](int fd) {
      EXPECT_EQ(kFakeFd, fd);
      ++device->closes;
      return 0;
    },
};

UsingDevice::UsingDevice(FakeDevice& fake) { device = &fake; }

UsingDevice::~UsingDevice() { device = nullptr; }

}  // namespace plix::test
