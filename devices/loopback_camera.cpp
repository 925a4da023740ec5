#include "devices/loopback_camera.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/one_line.hpp"
#include "devices/yuv_colours.hpp"

namespace plix {

namespace {

// A format a loopback device is offered: the bytes of a row (of the luma plane)
// and of a frame per pixel, in halves.
struct LoopbackFormat {
  uint32_t fourcc;
  const char* name;
  int lineHalves;
  int frameHalves;
  void (*convert)(const cv::Mat& frame, uchar* out);
};

// Most widely read first.
const LoopbackFormat kLoopbackFormats[] = {
    {V4L2_PIX_FMT_YUYV, "YUYV", 4, 4, BgrToYuyv},
    {V4L2_PIX_FMT_YUV420, "I420", 2, 3, BgrToI420},
};

std::string Reason(int number) { return std::strerror(number); }

// Sets format on the device; true when the device took it exactly as asked.
bool SetLoopbackFormat(const V4l2Device& device, const LoopbackFormat& format, cv::Size size, int* failure) {
  v4l2_format asked {};
  asked.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  v4l2_pix_format& pix = asked.fmt.pix;
  pix.width = static_cast<uint32_t>(size.width);
  pix.height = static_cast<uint32_t>(size.height);
  pix.pixelformat = format.fourcc;
  pix.field = V4L2_FIELD_NONE;
  pix.bytesperline = static_cast<uint32_t>(size.width * format.lineHalves / 2);
  pix.sizeimage = static_cast<uint32_t>(size.area() * format.frameHalves / 2);
  pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
  pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
  pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
  const v4l2_pix_format wanted = pix;
  if (device.SetFormat(&asked) != 0) {
    *failure = errno;
    return false;
  }
  // A driver may answer with what it would rather have; whole frames need exactly this.
  return pix.pixelformat == wanted.pixelformat && pix.width == wanted.width && pix.height == wanted.height &&
         (pix.bytesperline == 0 || pix.bytesperline == wanted.bytesperline) &&
         (pix.sizeimage == 0 || pix.sizeimage == wanted.sizeimage);
}

cv::Size EvenSize(cv::Size size) { return {size.width & ~1, size.height & ~1}; }

size_t FrameBytes(const LoopbackFormat& format, cv::Size size) {
  return static_cast<size_t>(size.area()) * format.frameHalves / 2;
}

// Opens the device at path and sets it to the frame size with an odd last column
// or row left out: the device, with the format chosen, or an empty one with the reason.
V4l2Device OpenDevice(const std::string& path, cv::Size size, const V4l2Calls& calls, const LoopbackFormat** chosen,
                      std::string* error) {
  const cv::Size even = EvenSize(size);
  const std::string shown = EscapeForLine(path);
  *chosen = nullptr;
  if (even.empty()) {
    *error = shown + ": a picture of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
             " is too small for the device";
    return {};
  }
  V4l2Device device = V4l2Device::Open(path, calls);
  if (!device) {
    *error = shown + ": " + Reason(errno);
    return {};
  }
  V4l2Identity identity;
  int failure = 0;
  if (!device.Identify(&identity)) {
    *error = shown + ": not a video device";
  } else if (!(identity.does & V4L2_CAP_VIDEO_OUTPUT)) {
    *error = shown + ": not a video output device (a v4l2loopback device is one)";
  } else {
    for (const LoopbackFormat& format : kLoopbackFormats) {
      if (SetLoopbackFormat(device, format, even, &failure)) {
        *chosen = &format;
        break;
      }
      if (failure == EBUSY) break;
    }
    if (failure == EBUSY) {
      *error = shown + ": in use by another program";
    } else if (!*chosen) {
      *error = shown + ": takes neither YUYV nor I420 at " + std::to_string(even.width) + "x" +
               std::to_string(even.height) + (failure != 0 ? " (" + Reason(failure) + ")" : "");
    }
  }
  if (!*chosen) return {};
  // Only here does Debian 12's module (0.12) make the opener its writer, and only
  // a writer's close announces the output again: a device that was only written
  // to is no output device for the next session. Versions whose write() starts
  // the I/O itself refuse an output without buffers (EINVAL); write() does it there.
  if (device.StreamOn(V4L2_BUF_TYPE_VIDEO_OUTPUT) != 0 && errno != EINVAL) {
    *error = shown + ": cannot start the output (" + Reason(errno) + ")";
    return {};
  }
  // The pace readers are told; a device that keeps none takes the frames all the same.
  v4l2_streamparm pace {};
  pace.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  pace.parm.output.timeperframe = {1, static_cast<uint32_t>(kVirtualCameraRate)};
  device.SetParameters(&pace);
  return device;
}

class LoopbackCamera : public FrameWriter {
 public:
  LoopbackCamera(V4l2Device device, std::string path, const V4l2Calls& calls, const LoopbackFormat& format,
                 cv::Size size)
      : device_(std::move(device)), path_(std::move(path)), calls_(calls), format_(&format), size_(size),
        buffer_(FrameBytes(format, size)) {}
  ~LoopbackCamera() override {
    std::string ignored;
    Finish(&ignored);
  }

  bool Write(const cv::Mat& frame, int64_t, std::string* error) override {
    if (EvenSize(frame.size()) != size_) {
      // A device takes a new format only when nobody holds it: closed, then set anew.
      if (!Finish(error)) return false;
      device_ = OpenDevice(path_, frame.size(), calls_, &format_, error);
      if (!device_) return false;
      size_ = EvenSize(frame.size());
      buffer_.resize(FrameBytes(*format_, size_));
    }
    // An odd last column or row is left out: the formats pair pixels.
    format_->convert(frame(cv::Rect(cv::Point(0, 0), size_)), buffer_.data());
    const ssize_t written = device_.Write(buffer_.data(), buffer_.size());
    if (written == static_cast<ssize_t>(buffer_.size())) return true;
    *error = EscapeForLine(path_) + ": " +
             (written < 0 ? Reason(errno) : "the device took " + std::to_string(written) + " of " +
                                                std::to_string(buffer_.size()) + " bytes");
    return false;
  }

  bool Finish(std::string* error) override {
    if (!device_ || device_.Close() == 0) return true;
    *error = EscapeForLine(path_) + ": " + Reason(errno);
    return false;
  }

 private:
  V4l2Device device_;
  std::string path_;
  const V4l2Calls& calls_;
  const LoopbackFormat* format_;
  cv::Size size_;
  std::vector<uchar> buffer_;
};

}  // namespace

std::unique_ptr<FrameWriter> OpenLoopbackCamera(const std::string& path, cv::Size size, std::string* error,
                                                const V4l2Calls& calls) {
  const LoopbackFormat* chosen = nullptr;
  V4l2Device device = OpenDevice(path, size, calls, &chosen, error);
  if (!device) return nullptr;
  return std::make_unique<LoopbackCamera>(std::move(device), path, calls, *chosen, EvenSize(size));
}

}  // namespace plix
