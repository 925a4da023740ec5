/*
 * Turns the loopback writer's system calls into calls on the current FakeDevice, keeping requests,
 * formats and frames for the tests and putting the device's faults in on the way. The lambdas
 * capture nothing and reach the device through one pointer, so kFakeCalls works only while a
 * UsingDevice lives. A descriptor is the module's opener number plus an offset, which OpenerOf
 * takes off again.
 */
#include "tests/support/fake_loopback_device.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace plix::test {

namespace {

FakeDevice* device = nullptr;
// The first descriptor given; the module's openers count on from it.
constexpr int kFirstFd = 42;

// Opener 0 was given out as 42, so 43 comes back as opener 1.
int OpenerOf(int fd) {
  EXPECT_GE(fd, kFirstFd) << "a descriptor the fake never gave";
  return fd - kFirstFd;
}

// The module's answer as a system call gives it.
int Answer(int error) {
  if (error == 0) return 0;
  errno = error;
  return -1;
}

}  // namespace

const V4l2Calls kFakeCalls = {
    [](const char*, int) {
      if (device->openError != 0) return Answer(device->openError);
      return kFirstFd + device->module.Open();
    },
    [](int fd, unsigned long request, void* argument) {
      const int opener = OpenerOf(fd);
      device->requests.push_back(request);
      if (request == VIDIOC_S_FMT) {
        auto* format = static_cast<v4l2_format*>(argument);
        EXPECT_EQ(V4L2_BUF_TYPE_VIDEO_OUTPUT, format->type);
        device->formats.push_back(format->fmt.pix);
        if (device->formatError != 0) return Answer(device->formatError);
        // Success with another pixel format is how a V4L2 driver turns one down; the module never
        // hears of this request and keeps the format it had.
        if (device->refused.count(format->fmt.pix.pixelformat)) {
          format->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
          return 0;
        }
      }
      const int answered = device->module.Ioctl(opener, request, argument);
      if (request == VIDIOC_QUERYCAP && !device->output) {
        static_cast<v4l2_capability*>(argument)->device_caps = V4L2_CAP_VIDEO_CAPTURE;
      }
      if (answered == ENOTTY) ADD_FAILURE() << "unexpected request " << request;
      return Answer(answered);
    },
    [](int fd, const void* data, size_t size) -> ssize_t {
      const int opener = OpenerOf(fd);
      std::unique_lock<std::mutex> lock(device->mutex);
      // Waiting gives up the mutex, so a test can take it to set release and notify; a release set
      // beforehand passes straight through.
      if (device->holdWrites) device->released.wait(lock, [] { return device->release; });
      const long taken = device->module.Write(opener, size - device->shortBy);
      if (taken < 0) return Answer(static_cast<int>(-taken));
      const auto* bytes = static_cast<const uchar*>(data);
      device->frames.emplace_back(bytes, bytes + taken);
      return taken;
    },
    [](int fd) {
      device->module.Close(OpenerOf(fd));
      ++device->closes;
      return 0;
    },
};

UsingDevice::UsingDevice(FakeDevice& fake) { device = &fake; }

UsingDevice::~UsingDevice() { device = nullptr; }

}  // namespace plix::test
