// What every user of a device node relies on: a question a signal interrupts is
// asked again without losing its place in a list, a node tells what it does
// through device_caps, and the node is closed once, through its own calls.
#include "devices/v4l2.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

namespace plix {
namespace {

// A capture node whose every other ioctl is interrupted by a signal.
struct FakeNode {
  int openError = 0;
  v4l2_capability caps {};
  bool answersCaps = true;
  std::vector<uint32_t> pixelFormats;
  std::vector<v4l2_frmsizeenum> sizes;  // for any pixel format
  int asked = 0;                        // ioctls, interrupted ones included
  std::vector<int> closed;
};

FakeNode* node = nullptr;
constexpr int kNodeFd = 17;

// Answers from the entry at argument's index, or EINVAL past the end.
template <typename Entry, typename Value>
int Answer(const std::vector<Value>& values, Entry* entry, void (*fill)(Entry*, const Value&)) {
  if (entry->index >= values.size()) {
    errno = EINVAL;
    return -1;
  }
  fill(entry, values[entry->index]);
  return 0;
}

const V4l2Calls kNodeCalls = {
    [](const char*, int flags) {
      EXPECT_TRUE(flags & O_CLOEXEC);
      if (node->openError == 0) return kNodeFd;
      errno = node->openError;
      return -1;
    },
    [](int fd, unsigned long request, void* argument) {
      EXPECT_EQ(kNodeFd, fd);
      if (node->asked++ % 2 == 0) {
        errno = EINTR;
        return -1;
      }
      switch (request) {
        case VIDIOC_QUERYCAP:
          if (!node->answersCaps) break;
          *static_cast<v4l2_capability*>(argument) = node->caps;
          return 0;
        case VIDIOC_ENUM_FMT:
          return Answer<v4l2_fmtdesc, uint32_t>(node->pixelFormats, static_cast<v4l2_fmtdesc*>(argument),
                                                [](v4l2_fmtdesc* d, const uint32_t& f) { d->pixelformat = f; });
        case VIDIOC_ENUM_FRAMESIZES:
          return Answer<v4l2_frmsizeenum, v4l2_frmsizeenum>(
              node->sizes, static_cast<v4l2_frmsizeenum*>(argument),
              [](v4l2_frmsizeenum* s, const v4l2_frmsizeenum& v) { *s = v; });
      }
      errno = ENOTTY;
      return -1;
    },
    [](int, const void*, size_t size) { return static_cast<ssize_t>(size); },
    [](int fd) {
      node->closed.push_back(fd);
      return 0;
    },
};

struct UsingNode {
  explicit UsingNode(FakeNode& fake) { node = &fake; }
  ~UsingNode() { node = nullptr; }
};

v4l2_frmsizeenum Discrete(uint32_t index, uint32_t width, uint32_t height) {
  v4l2_frmsizeenum size {};
  size.index = index;
  size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  size.discrete = {width, height};
  return size;
}

TEST(V4l2, AnInterruptedQuestionIsAskedAgainAndNoEntryIsLostOrRepeated) {
  FakeNode fake;
  fake.pixelFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24};
  v4l2_frmsizeenum range {};
  range.index = 2;
  range.type = V4L2_FRMSIZE_TYPE_STEPWISE;
  range.stepwise = {160, 1280, 16, 120, 720, 8};
  // A stepwise entry describes every size: what a driver lists after it is not taken.
  fake.sizes = {Discrete(0, 640, 480), Discrete(1, 320, 240), range, Discrete(3, 1920, 1080)};
  UsingNode using_(fake);
  const V4l2Device device = V4l2Device::OpenToAsk("/dev/video3", kNodeCalls);
  ASSERT_TRUE(device);

  EXPECT_EQ(fake.pixelFormats, device.CapturePixelFormats());
  // Three answers and the one that ends the list, each after an interruption.
  EXPECT_EQ(8, fake.asked);

  const std::vector<v4l2_frmsizeenum> sizes = device.FrameSizes(V4L2_PIX_FMT_YUYV);
  ASSERT_EQ(3u, sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(&fake.sizes[i], &sizes[i], sizeof(sizes[i]))) << "size " << i;
  }
}

TEST(V4l2, ANodeTellsWhatItDoesThroughDeviceCapsWhenItHasThem) {
  struct Case {
    const char* name;
    uint32_t capabilities, deviceCaps;
    bool answers;
    bool identified;
    uint32_t does;
  };
  const Case cases[] = {
      {"one node of several", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT,
       V4L2_CAP_VIDEO_OUTPUT, true, true, V4L2_CAP_VIDEO_OUTPUT},
      {"a driver without device_caps", V4L2_CAP_VIDEO_CAPTURE, V4L2_CAP_VIDEO_OUTPUT, true, true,
       V4L2_CAP_VIDEO_CAPTURE},
      {"no video device", 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    FakeNode fake;
    fake.caps.capabilities = c.capabilities;
    fake.caps.device_caps = c.deviceCaps;
    fake.answersCaps = c.answers;
    // Names that fill their fields leave no room for an end.
    std::memset(fake.caps.card, 'c', sizeof(fake.caps.card));
    std::strcpy(reinterpret_cast<char*>(fake.caps.driver), "uvcvideo");
    std::strcpy(reinterpret_cast<char*>(fake.caps.bus_info), "usb-0000:00:14.0-1");
    UsingNode using_(fake);
    V4l2Identity identity;
    ASSERT_EQ(c.identified, V4l2Device::OpenToAsk("/dev/video3", kNodeCalls).Identify(&identity)) << c.name;
    if (!c.identified) continue;
    EXPECT_EQ(c.does, identity.does) << c.name;
    EXPECT_EQ(std::string(sizeof(fake.caps.card), 'c'), identity.card) << c.name;
    EXPECT_EQ("uvcvideo", identity.driver) << c.name;
    EXPECT_EQ("usb-0000:00:14.0-1", identity.bus) << c.name;
  }
}

TEST(V4l2, ANodeIsClosedOnceThroughItsCallsAndOneThatDidNotOpenIsNeverAsked) {
  FakeNode fake;
  UsingNode using_(fake);
  {
    V4l2Device moved = V4l2Device::Open("/dev/video3", kNodeCalls);
    const V4l2Device device = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(fake.closed.empty());
  }
  EXPECT_EQ(std::vector<int>({kNodeFd}), fake.closed);

  V4l2Device closing = V4l2Device::Open("/dev/video3", kNodeCalls);
  EXPECT_EQ(0, closing.Close());
  EXPECT_FALSE(closing);
  EXPECT_EQ(2u, fake.closed.size());

  fake.openError = EACCES;
  const V4l2Device refused = V4l2Device::Open("/dev/video3", kNodeCalls);
  EXPECT_EQ(EACCES, errno);
  EXPECT_FALSE(refused);
  v4l2_capability caps {};
  EXPECT_EQ(-1, refused.Ask(VIDIOC_QUERYCAP, &caps));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0, fake.asked);
  EXPECT_EQ(2u, fake.closed.size());
}

}  // namespace
}  // namespace plix
