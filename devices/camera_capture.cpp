#include "devices/camera_capture.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <sys/sysmacros.h>

#include "devices/v4l2.hpp"
#include "media/library_messages.hpp"

namespace plix {

namespace {

// Cameras are asked for through Video4Linux, where every webcam appears.
// Letting OpenCV try every back-end would also probe for photo cameras over
// USB, which is slow on every miss and leaks inside that library. Video files
// go through the renderer's own reader, so that both give the same pixels.
constexpr cv::VideoCaptureAPIs kCameraApi = cv::CAP_V4L2;

// The library waits this many seconds for a frame that does not come (10
// unless the user says otherwise); closing a stalled camera waits that long.
constexpr const char* kSelectTimeoutSeconds = "1";

template <typename Target>
std::unique_ptr<FrameSource> OpenCapture(const Target& target) {
  // The library's Video4Linux capture has no property or open parameter for this
  // wait (CAP_PROP_READ_TIMEOUT_MSEC is its FFmpeg reader's alone): it reads this
  // variable once for the whole process, at its first wait for a frame.
  setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", kSelectTimeoutSeconds, 0);
  cv::VideoCapture capture;
  try {
    if (!capture.open(target, kCameraApi)) return nullptr;
  } catch (const cv::Exception&) {
    return nullptr;
  }
  return std::make_unique<CaptureSource>(std::move(capture));
}

// The number after "video" in a device node's name, or -1.
int VideoNodeNumber(const std::string& name) {
  int number = -1;
  if (name.rfind("video", 0) != 0 || !ParseCameraNumber(name.substr(5), &number)) return -1;
  return number;
}

// The card name and key of a video device that does one of what (V4L2_CAP_ flags); false for anything else.
bool QueryCard(const std::string& path, uint32_t what, Camera* camera) {
  V4l2Identity identity;
  if (!V4l2Device::OpenToAsk(path).Identify(&identity) || !(identity.does & what)) return false;
  camera->card = identity.card;
  // PipeWire's V4L2 layer puts the node's number there, which changes with every start of the node.
  camera->key = identity.driver == "PipeWire" ? identity.card : identity.card + " @ " + identity.bus;
  return true;
}

// The video devices among folder's video* nodes that do one of what, in number order.
std::vector<Camera> ListVideoDevices(const std::string& folder, uint32_t what) {
  std::vector<std::pair<int, Camera>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const int number = VideoNodeNumber(name);
    Camera camera{entry.path().string(), "", "", {}};
    if (number >= 0 && entry.is_character_file(error) && QueryCard(camera.path, what, &camera)) {
      found.emplace_back(number, std::move(camera));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Camera> cameras;
  for (auto& [number, camera] : found) cameras.push_back(std::move(camera));
  return cameras;
}

// Video4Linux devices (/dev/video*) have this major number.
constexpr unsigned kVideoDeviceMajor = 81;

}  // namespace

bool ParseCameraNumber(const std::string& text, int* number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value > INT_MAX) return false;
  *number = static_cast<int>(value);
  return true;
}

bool IsVideoDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && major(st.st_rdev) == kVideoDeviceMajor; }

std::unique_ptr<FrameSource> OpenCamera(int number) { return OpenCapture(number); }

std::unique_ptr<FrameSource> OpenCamera(const std::string& path) { return OpenCapture(path); }

CaptureSource::~CaptureSource() { StopReader(); }

void CaptureSource::StopReader() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  reader_.join();
  stop_ = false;
}

void CaptureSource::Read() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    // A fresh buffer every time: the one handed out last may still be on screen.
    cv::Mat frame;
    bool read = false;
    try {
      read = capture_.read(frame) && !frame.empty() && frame.type() == CV_8UC3;
    } catch (const cv::Exception&) {
    }
    if (read) {
      std::lock_guard<std::mutex> lock(mutex_);
      newest_ = std::move(frame);
    } else {
      // An unplugged device fails at once; the live source decides when it is lost.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

bool CaptureSource::Next(cv::Mat& frame) {
  if (!reader_.joinable()) reader_ = std::thread(&CaptureSource::Read, this);
  std::lock_guard<std::mutex> lock(mutex_);
  if (newest_.empty()) return false;
  frame = std::move(newest_);  // which leaves newest_ empty
  return true;
}

CameraFormat CaptureSource::Current() const {
  try {
    return {static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_WIDTH)),
            static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_HEIGHT)), capture_.get(cv::CAP_PROP_FPS)};
  } catch (const cv::Exception&) {
    return {};
  }
}

CameraFormat CaptureSource::SetCameraFormat(const CameraFormat& wanted) {
  StopReader();
  QuietLibraryLog quiet;
  const CameraFormat now = Current();
  try {
    // Each change restarts the device's stream, so only what differs is asked for;
    // the size takes effect once both sides are set.
    if (!wanted.empty() && (wanted.width != now.width || wanted.height != now.height)) {
      capture_.set(cv::CAP_PROP_FRAME_WIDTH, wanted.width);
      capture_.set(cv::CAP_PROP_FRAME_HEIGHT, wanted.height);
    }
    if (wanted.fps > 0 && wanted.fps != now.fps) capture_.set(cv::CAP_PROP_FPS, wanted.fps);
  } catch (const cv::Exception&) {
  }
  return Current();
}

std::vector<Camera> ListCameras(const std::string& folder) {
  std::vector<Camera> cameras = ListVideoDevices(folder, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
  for (Camera& camera : cameras) camera.formats = ListCameraFormats(camera.path);
  return cameras;
}

std::vector<Camera> ListVideoOutputs(const std::string& folder) {
  return ListVideoDevices(folder, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE);
}

}  // namespace plix
