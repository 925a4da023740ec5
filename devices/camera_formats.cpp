#include "devices/camera_formats.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <tuple>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plix {

namespace {

// The sizes and rates cameras commonly offer, from which a range's are taken.
constexpr struct {
  int width, height;
} kUsualSizes[] = {{160, 120},  {176, 144},  {320, 180},   {320, 240},   {352, 288},   {424, 240},  {640, 360},
                   {640, 480},  {800, 448},  {800, 600},   {848, 480},   {960, 540},   {1024, 576}, {1024, 768},
                   {1280, 720}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
constexpr double kUsualRates[] = {5, 7.5, 10, 15, 20, 24, 25, 30, 50, 60, 90, 120};

// The pixel formats OpenCV's Video4Linux capture turns into colour pictures.
constexpr uint32_t kReadable[] = {
    V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUV411P,
    V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,  V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,   V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_Y16,    V4L2_PIX_FMT_Y10,
    V4L2_PIX_FMT_GREY,
};

// A small fudge for rates that come from fractions: 1/30 s back to 30 fps.
constexpr double kRateSlack = 1e-6;

bool Fits(int value, int low, int high, int step) {
  return value >= low && value <= high && (step <= 1 || (value - low) % step == 0);
}

int Ask(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

double Rate(const v4l2_fract& interval) {
  return interval.numerator == 0 ? 0 : static_cast<double>(interval.denominator) / interval.numerator;
}

// The rates of one size in one pixel format; the device's current rate when it lists none.
std::vector<double> RatesOf(int fd, uint32_t pixelFormat, int width, int height) {
  std::vector<double> rates;
  v4l2_frmivalenum interval {};
  interval.pixel_format = pixelFormat;
  interval.width = static_cast<uint32_t>(width);
  interval.height = static_cast<uint32_t>(height);
  for (interval.index = 0; Ask(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (Rate(interval.discrete) > 0) rates.push_back(Rate(interval.discrete));
      continue;
    }
    // Stepwise and continuous: the longest interval is the slowest rate.
    const std::vector<double> within = RatesIn(Rate(interval.stepwise.max), Rate(interval.stepwise.min));
    rates.insert(rates.end(), within.begin(), within.end());
    break;
  }
  if (!rates.empty()) return rates;
  v4l2_streamparm parameters {};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ask(fd, VIDIOC_G_PARM, &parameters) == 0 && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    rates.push_back(Rate(parameters.parm.capture.timeperframe));
  } else {
    rates.push_back(0);
  }
  return rates;
}

}  // namespace

std::vector<CameraFormat> SizesIn(const SizeRange& range) {
  std::vector<CameraFormat> sizes;
  if (range.minWidth <= 0 || range.minHeight <= 0 || range.maxWidth < range.minWidth ||
      range.maxHeight < range.minHeight) {
    return sizes;
  }
  for (const auto& usual : kUsualSizes) {
    if (Fits(usual.width, range.minWidth, range.maxWidth, range.stepWidth) &&
        Fits(usual.height, range.minHeight, range.maxHeight, range.stepHeight)) {
      sizes.push_back({usual.width, usual.height, 0});
    }
  }
  // The largest size itself, which a step may keep off the maximum.
  const auto top = [](int low, int high, int step) { return step <= 1 ? high : high - (high - low) % step; };
  const CameraFormat largest{top(range.minWidth, range.maxWidth, range.stepWidth),
                             top(range.minHeight, range.maxHeight, range.stepHeight), 0};
  if (std::find(sizes.begin(), sizes.end(), largest) == sizes.end()) sizes.push_back(largest);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::vector<double> RatesIn(double slowest, double fastest) {
  std::vector<double> rates;
  if (!(fastest > 0) || slowest > fastest + kRateSlack) return rates;
  for (const double usual : kUsualRates) {
    if (usual >= slowest - kRateSlack && usual < fastest - kRateSlack) rates.push_back(usual);
  }
  rates.push_back(fastest);
  return rates;
}

std::vector<CameraFormat> ListCameraFormats(const std::string& path) {
  std::vector<CameraFormat> formats;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return formats;
  v4l2_fmtdesc pixel {};
  pixel.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (pixel.index = 0; Ask(fd, VIDIOC_ENUM_FMT, &pixel) == 0; ++pixel.index) {
    if (std::find(std::begin(kReadable), std::end(kReadable), pixel.pixelformat) == std::end(kReadable)) continue;
    std::vector<CameraFormat> sizes;
    v4l2_frmsizeenum size {};
    size.pixel_format = pixel.pixelformat;
    for (size.index = 0; Ask(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.push_back({static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height), 0});
        continue;
      }
      const v4l2_frmsize_stepwise& step = size.stepwise;
      sizes = SizesIn({static_cast<int>(step.min_width), static_cast<int>(step.max_width),
                       static_cast<int>(step.step_width), static_cast<int>(step.min_height),
                       static_cast<int>(step.max_height), static_cast<int>(step.step_height)});
      break;
    }
    for (const CameraFormat& found : sizes) {
      for (const double rate : RatesOf(fd, pixel.pixelformat, found.width, found.height)) {
        formats.push_back({found.width, found.height, rate});
      }
    }
  }
  close(fd);
  std::sort(formats.begin(), formats.end());
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
  return formats;
}

CameraFormat DefaultCameraFormat(const std::vector<CameraFormat>& offered) {
  constexpr int kWidest = 1280, kTallest = 720;
  constexpr double kFluent = 25;
  const auto small = [](const CameraFormat& f) { return f.width <= kWidest && f.height <= kTallest; };
  const auto fluent = [&](const CameraFormat& f) { return small(f) && f.fps >= kFluent - kRateSlack; };
  // Each rule ranks the formats it admits; the first rule that admits any decides.
  const auto pick = [&](auto admits, auto better) {
    const CameraFormat* best = nullptr;
    for (const CameraFormat& f : offered) {
      if (admits(f) && (best == nullptr || better(f, *best))) best = &f;
    }
    return best;
  };
  // Larger first, in the formats' own order.
  const auto bySize = [](const CameraFormat& a, const CameraFormat& b) { return b < a; };
  const auto byRate = [](const CameraFormat& a, const CameraFormat& b) {
    return std::make_tuple(a.fps, a.area(), a.width) > std::make_tuple(b.fps, b.area(), b.width);
  };
  const auto smallest = [](const CameraFormat& a, const CameraFormat& b) {
    return std::make_tuple(-a.area(), -a.width, a.fps) > std::make_tuple(-b.area(), -b.width, b.fps);
  };
  const CameraFormat* chosen = pick(fluent, bySize);
  if (chosen == nullptr) chosen = pick(small, byRate);
  if (chosen == nullptr) chosen = pick([](const CameraFormat&) { return true; }, smallest);
  return chosen ? *chosen : CameraFormat();
}

}  // namespace plix
