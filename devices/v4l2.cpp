/*
 * Asks a video device node about itself through a table of system calls that the caller may
 * replace. Opening ties the descriptor to that table, and each question then fills a zeroed V4L2
 * struct and goes through Ask. The list questions share Enumerate, which takes any failed ioctl as
 * the end of the list, so a request the driver does not support and an empty list look alike to
 * callers.
 */
#include "devices/v4l2.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plix {

namespace {

// The formats OpenCV 4.6's Video4Linux capture tries on a device and turns into
// colour pictures (try_order in its cap_v4l.cpp, built with JPEG): this list must
// follow that library's, which gives it to no caller.
constexpr uint32_t kCaptureReads[] = {
    V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YUV420,  V4L2_PIX_FMT_YUV411P,
    V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_SN9C10X, V4L2_PIX_FMT_MJPEG,
    V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_Y16,    V4L2_PIX_FMT_Y12,    V4L2_PIX_FMT_Y10,     V4L2_PIX_FMT_GREY,
};

// A C string of a fixed-size field, which the driver need not end.
template <size_t N>
std::string Field(const __u8 (&field)[N]) {
  const char* text = reinterpret_cast<const char*>(field);
  // A name that fills all 16 bytes of the driver field comes back as 16 characters, with nothing
  // read past the field.
  return std::string(text, strnlen(text, N));
}

// Every entry of an index-numbered list, from 0 until the device says no more.
// A stepwise or continuous entry describes the whole list, so it ends it.
template <typename Entry>
std::vector<Entry> Enumerate(const V4l2Device& device, unsigned long request, Entry entry) {
  std::vector<Entry> entries;
  // The caller's selectors (buffer type, pixel format, width and height) stay in entry from round
  // to round, and only index moves. A device with three formats answers 0, 1 and 2, then fails at
  // 3, which leaves three entries.
  for (entry.index = 0; device.Ask(request, &entry) == 0; ++entry.index) {
    entries.push_back(entry);
    // Checked per struct because v4l2_fmtdesc has a type field too, but there it names the buffer
    // side and must not end the list.
    if constexpr (std::is_same_v<Entry, v4l2_frmsizeenum>) {
      if (entry.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    } else if constexpr (std::is_same_v<Entry, v4l2_frmivalenum>) {
      if (entry.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
  }
  return entries;
}

}  // namespace

const V4l2Calls& SystemV4l2Calls() {
  // Static because a V4l2Device keeps only a pointer to its table, so the table must outlive every
  // device opened with it.
  static const V4l2Calls calls = {
      [](const char* path, int flags) { return ::open(path, flags); },
      [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
      ::write,
      ::close,
  };
  return calls;
}

V4l2Device V4l2Device::Open(const std::string& path, const V4l2Calls& calls) {
  return V4l2Device(calls, calls.open(path.c_str(), O_RDWR | O_CLOEXEC));
}

V4l2Device V4l2Device::OpenToAsk(const std::string& path, const V4l2Calls& calls) {
  return V4l2Device(calls, calls.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

int V4l2Device::Ask(unsigned long request, void* argument) const {
  // Must come before the call below: a default-made device has a null calls_ as well as no
  // descriptor.
  if (!fd_) {
    errno = EBADF;
    return -1;
  }
  int result;
  do {
    result = calls_->ioctl(fd_.get(), request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

bool V4l2Device::Identify(V4l2Identity* identity) const {
  v4l2_capability caps {};
  if (Ask(VIDIOC_QUERYCAP, &caps) != 0) return false;
  // device_caps is filled in only when the driver sets V4L2_CAP_DEVICE_CAPS; otherwise the general
  // flags are all there is.
  identity->does = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  identity->driver = Field(caps.driver);
  identity->card = Field(caps.card);
  identity->bus = Field(caps.bus_info);
  return true;
}

std::vector<uint32_t> V4l2Device::CapturePixelFormats() const {
  v4l2_fmtdesc pixel {};
  pixel.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  std::vector<uint32_t> formats;
  for (const v4l2_fmtdesc& found : Enumerate(*this, VIDIOC_ENUM_FMT, pixel)) formats.push_back(found.pixelformat);
  return formats;
}

std::vector<v4l2_frmsizeenum> V4l2Device::FrameSizes(uint32_t pixelFormat) const {
  v4l2_frmsizeenum size {};
  size.pixel_format = pixelFormat;
  return Enumerate(*this, VIDIOC_ENUM_FRAMESIZES, size);
}

std::vector<v4l2_frmivalenum> V4l2Device::FrameIntervals(uint32_t pixelFormat, uint32_t width,
                                                         uint32_t height) const {
  v4l2_frmivalenum interval {};
  interval.pixel_format = pixelFormat;
  interval.width = width;
  interval.height = height;
  return Enumerate(*this, VIDIOC_ENUM_FRAMEINTERVALS, interval);
}

bool V4l2Device::CaptureParameters(v4l2_streamparm* parameters) const {
  *parameters = {};
  parameters->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  return Ask(VIDIOC_G_PARM, parameters) == 0;
}

bool CaptureReads(uint32_t pixelFormat) {
  // The order of kCaptureReads plays no part here, only membership.
  return std::find(std::begin(kCaptureReads), std::end(kCaptureReads), pixelFormat) != std::end(kCaptureReads);
}

}  // namespace plix
