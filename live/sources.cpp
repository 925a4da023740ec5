#include "live/sources.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "media/picture_file.hpp"
#include "media/special_file.hpp"

namespace plix {

namespace {

constexpr int kCamerasToTry = 10;

// While sources are probed the capture back-ends complain about everything
// they cannot open; the caller reports the outcome once, in its own words.
class QuietLibraryLog {
 public:
  QuietLibraryLog() : saved_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
  ~QuietLibraryLog() { cv::utils::logging::setLogLevel(saved_); }

 private:
  cv::utils::logging::LogLevel saved_;
};

bool ParseCameraNumber(const std::string& text, int* number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value > INT_MAX) return false;
  *number = static_cast<int>(value);
  return true;
}

// Cameras are asked for through Video4Linux, where every webcam appears, and
// video files through the media libraries. Letting OpenCV try every back-end
// would also probe for photo cameras over USB, which is slow on every miss and
// leaks inside that library.
constexpr cv::VideoCaptureAPIs kCameraApi = cv::CAP_V4L2;
constexpr cv::VideoCaptureAPIs kFileApis[] = {cv::CAP_FFMPEG, cv::CAP_GSTREAMER, cv::CAP_OPENCV_MJPEG};

template <typename Target>
std::unique_ptr<FrameSource> OpenCapture(const Target& target, cv::VideoCaptureAPIs api) {
  cv::VideoCapture capture;
  try {
    if (!capture.open(target, api)) return nullptr;
  } catch (const cv::Exception&) {
    return nullptr;
  }
  return std::make_unique<CaptureSource>(std::move(capture));
}

std::unique_ptr<FrameSource> OpenCamera(int index) { return OpenCapture(index, kCameraApi); }

// Video4Linux devices (/dev/video*) have this major number.
constexpr unsigned kVideoDeviceMajor = 81;

// Of the files that are not regular, only video devices are sources: the
// back-ends would wait forever on a FIFO and misread other devices.
bool IsSourceFile(const struct stat& st, std::string* error) {
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == kVideoDeviceMajor) return true;
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) *error = "is " + kind + (S_ISCHR(st.st_mode) ? ", not a video device" : "");
  return kind.empty();
}

}  // namespace

bool CaptureSource::Next(cv::Mat& frame) {
  try {
    return capture_.read(frame) && !frame.empty() && frame.type() == CV_8UC3;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool StillSource::Next(cv::Mat& frame) {
  picture_.copyTo(frame);
  return true;
}

std::unique_ptr<FrameSource> OpenSource(const std::string& source, std::string* error) {
  QuietLibraryLog quiet;
  int number = 0;
  if (source.empty()) {
    std::unique_ptr<FrameSource> camera;
    for (int i = 0; i < kCamerasToTry && !camera; ++i) camera = OpenCamera(i);
    if (!camera) *error = "no camera found";
    return camera;
  }
  if (ParseCameraNumber(source, &number)) {
    auto camera = OpenCamera(number);
    if (!camera) *error = "camera " + source + " cannot be opened";
    return camera;
  }
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) {
    *error = "no such file";
    return nullptr;
  }
  if (!IsSourceFile(st, error)) return nullptr;
  if (S_ISREG(st.st_mode) && cv::haveImageReader(source)) {
    cv::Mat picture = ReadPicture(source, cv::IMREAD_COLOR, error);
    if (picture.empty()) return nullptr;
    return std::make_unique<StillSource>(std::move(picture));
  }
  if (S_ISCHR(st.st_mode)) {
    auto device = OpenCapture(source, kCameraApi);
    if (!device) *error = "not a video device that can be opened";
    return device;
  }
  for (cv::VideoCaptureAPIs api : kFileApis) {
    if (auto video = OpenCapture(source, api)) return video;
  }
  *error = "not a video or picture that can be opened";
  return nullptr;
}

}  // namespace plix
