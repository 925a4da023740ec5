#include "live/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "live/bounded_queue.hpp"
#include "media/file_path.hpp"
#include "media/picture_file.hpp"
#include "media/video_file.hpp"

namespace plix {

namespace {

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

// Cameras are asked for through Video4Linux, where every webcam appears.
// Letting OpenCV try every back-end would also probe for photo cameras over
// USB, which is slow on every miss and leaks inside that library. Video files
// go through the renderer's own reader, so that both give the same pixels.
constexpr cv::VideoCaptureAPIs kCameraApi = cv::CAP_V4L2;

// The library waits this many seconds for a frame that does not come (10
// unless the user says otherwise); closing a stalled camera waits that long.
constexpr const char* kSelectTimeoutSeconds = "1";

template <typename Target>
std::unique_ptr<FrameSource> OpenCamera(const Target& target) {
  // Read once, at the library's first wait for a frame.
  setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", kSelectTimeoutSeconds, 0);
  cv::VideoCapture capture;
  try {
    if (!capture.open(target, kCameraApi)) return nullptr;
  } catch (const cv::Exception&) {
    return nullptr;
  }
  return std::make_unique<CaptureSource>(std::move(capture));
}

// A video file's sound, decoded a few stretches ahead on a thread of its own,
// so that the frames' thread only takes what is ready. Sound that cannot be
// decoded further ends there; the frames go on.
class FileSound : public TimedSound {
 public:
  // Stretches decoded ahead: a few hundred milliseconds of sound.
  static constexpr size_t kAhead = 16;
  static constexpr size_t kAheadBytes = 4 << 20;

  explicit FileSound(std::unique_ptr<SoundReader> reader) : reader_(std::move(reader)), ahead_(kAhead, kAheadBytes) {
    decoder_ = std::thread([this] {
      SoundChunk chunk;
      std::string ignored;
      while (reader_->Next(&chunk, &ignored)) {
        const size_t bytes = chunk.samples.size() * sizeof(float);
        if (!ahead_.Push(std::move(chunk), bytes)) break;
      }
      ahead_.Close();
    });
  }
  ~FileSound() override {
    ahead_.Close();
    decoder_.join();
  }

  // Waits only when the next stretch is not decoded yet.
  bool Read(SoundChunk* chunk) override { return ahead_.Pop(*chunk); }

 private:
  std::unique_ptr<SoundReader> reader_;
  BoundedQueue<SoundChunk> ahead_;
  std::thread decoder_;
};

// A video file's frames with the times its stream gives them; its other
// streams are passed over, and its sound is decoded on its own when asked for.
class VideoFileFrames : public TimedFrames {
 public:
  // Null, with the reason, unless the file is a video whose first frame decodes:
  // a file that opens but never gives a frame is told at once, not waited for.
  static std::unique_ptr<VideoFileFrames> Open(const std::string& path, std::string* error) {
    std::unique_ptr<VideoReader> reader = VideoReader::Open(path, error);
    if (!reader) return nullptr;
    std::unique_ptr<VideoFileFrames> frames(new VideoFileFrames(path, std::move(reader)));
    if (!frames->Decode(frames->first_, &frames->firstMs_)) {
      *error = frames->error_.empty() ? "no frame of its video can be decoded" : frames->error_;
      return nullptr;
    }
    return frames;
  }

  bool Read(cv::Mat& frame, double* ms) override {
    if (first_.empty()) return Decode(frame, ms);
    cv::swap(frame, first_);
    first_.release();
    *ms = firstMs_;
    return true;
  }

  std::unique_ptr<TimedSound> Sound(double fromMs) override {
    std::string ignored;
    std::unique_ptr<SoundReader> sound = SoundReader::Open(path_, &ignored);
    if (!sound || !sound->Seek(static_cast<int64_t>(std::floor(fromMs)), &ignored)) return nullptr;
    return std::make_unique<FileSound>(std::move(sound));
  }

 private:
  VideoFileFrames(std::string path, std::unique_ptr<VideoReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {}

  // False at the end, and at an error, whose reason is kept.
  bool Decode(cv::Mat& frame, double* ms) {
    const Rational unit = reader_->timeBase();
    for (;;) {
      int64_t pts = 0;
      switch (reader_->Next(frame, &pts, &passedOver_, &error_)) {
        case VideoReader::Got::kFrame:
          *ms = 1000.0 * static_cast<double>(pts) * unit.num / unit.den;
          return true;
        case VideoReader::Got::kPacket:
          continue;
        case VideoReader::Got::kEnd:
        case VideoReader::Got::kError:
          return false;
      }
    }
  }

  std::string path_;
  std::unique_ptr<VideoReader> reader_;
  StreamPacket passedOver_;
  cv::Mat first_;
  double firstMs_ = 0;
  std::string error_;
};

// The number after "video" in a device node's name, or -1.
int VideoNodeNumber(const std::string& name) {
  int number = -1;
  if (name.rfind("video", 0) != 0 || !ParseCameraNumber(name.substr(5), &number)) return -1;
  return number;
}

// A C string of a fixed-size field, which the driver need not end.
template <size_t N>
std::string Field(const __u8 (&field)[N]) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, N));
}

// The card name and key of a video device that does one of what (V4L2_CAP_ flags); false for anything else.
bool QueryCard(const std::string& path, uint32_t what, Camera* camera) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability caps {};
  const bool answered = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
  close(fd);
  if (!answered) return false;
  // A driver with several nodes tells what this one node does in device_caps.
  const uint32_t does = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(does & what)) return false;
  camera->card = Field(caps.card);
  // PipeWire's V4L2 layer puts the node's number there, which changes with every start of the node.
  camera->key = Field(caps.driver) == "PipeWire" ? camera->card : camera->card + " @ " + Field(caps.bus_info);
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

// Of the files that are not regular, only video devices are sources: the
// back-ends would wait forever on a FIFO and misread other devices.
bool IsSourceFile(const struct stat& st, std::string* error) {
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == kVideoDeviceMajor) return true;
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) *error = "is " + kind + (S_ISCHR(st.st_mode) ? ", not a video device" : "");
  return kind.empty();
}

}  // namespace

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

bool StillSource::Next(cv::Mat& frame) {
  picture_.copyTo(frame);
  return true;
}

PacedSource::PacedSource(std::unique_ptr<TimedFrames> frames, Clock clock)
    : frames_(std::move(frames)), clock_(std::move(clock)) {}

bool PacedSource::Next(cv::Mat& frame) {
  if (!havePending_) {
    if (ended_ || !frames_->Read(pending_, &pendingMs_)) {
      ended_ = true;
      return false;
    }
    havePending_ = true;
  }
  const int64_t now = clock_();
  if (!started_) {
    started_ = true;
    startClock_ = now;
    startMs_ = pendingMs_;
  }
  const double due = startMs_ + static_cast<double>(now - startClock_);
  HandSound(due);
  if (pendingMs_ > due) return false;
  // The pending frame is due; a later one that is due as well replaces it.
  for (;;) {
    double aheadMs = 0;
    if (!frames_->Read(ahead_, &aheadMs)) {
      ended_ = true;
      havePending_ = false;
      cv::swap(frame, pending_);
      return true;
    }
    const bool later = aheadMs > pendingMs_;
    if (!later || aheadMs > due) {
      cv::swap(frame, pending_);
      cv::swap(pending_, ahead_);
      // Without increasing times there is no pace to keep: the next tick takes it.
      pendingMs_ = later ? aheadMs : due;
      return true;
    }
    cv::swap(pending_, ahead_);
    pendingMs_ = aheadMs;
  }
}

bool PacedSource::SetSoundSink(SoundSink sink) {
  sound_.reset();
  haveSoundAhead_ = false;
  sink_ = std::move(sink);
  if (!sink_) return true;
  // Mid-way the sound starts where the video is; before the first frame, at its start.
  const double from = started_ ? startMs_ + static_cast<double>(clock_() - startClock_) : 0;
  sound_ = frames_->Sound(from);
  if (!sound_) sink_ = nullptr;
  return sound_ != nullptr;
}

void PacedSource::HandSound(double due) {
  while (sound_) {
    if (!haveSoundAhead_ && !(haveSoundAhead_ = sound_->Read(&soundAhead_))) {
      sound_.reset();
      return;
    }
    if (static_cast<double>(soundAhead_.ms) > due + kSoundAheadMs) return;
    SoundChunk chunk = std::move(soundAhead_);
    haveSoundAhead_ = false;
    chunk.ms = startClock_ + std::llround(static_cast<double>(chunk.ms) - startMs_);
    sink_(std::move(chunk));
  }
}

std::vector<Camera> ListCameras(const std::string& folder) {
  std::vector<Camera> cameras = ListVideoDevices(folder, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
  for (Camera& camera : cameras) camera.formats = ListCameraFormats(camera.path);
  return cameras;
}

std::vector<Camera> ListVideoOutputs(const std::string& folder) {
  return ListVideoDevices(folder, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE);
}

std::unique_ptr<FrameSource> OpenSource(const std::string& source, std::string* error, const Clock& clock) {
  QuietLibraryLog quiet;
  int number = 0;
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
    auto device = OpenCamera(source);
    if (!device) *error = "not a video device that can be opened";
    return device;
  }
  std::string why;
  std::unique_ptr<VideoFileFrames> video = VideoFileFrames::Open(source, &why);
  if (!video) {
    *error = "not a picture or video that can be opened: " + why;
    return nullptr;
  }
  return std::make_unique<PacedSource>(std::move(video), clock);
}

}  // namespace plix
