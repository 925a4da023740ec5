#include "devices/camera_capture.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "base/unique_fd.hpp"
#include "devices/camera_reader.hpp"
#include "devices/v4l2.hpp"

namespace plix {

namespace {

// How long the live view waits for the reader's answer: a camera that opens
// or changes its format slower is told later, through the frames it delivers.
constexpr int kAnswerMs = 1000;

// The reader's program: beside the running one, as in the build, else where it is installed.
std::string ReaderProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path beside = self.parent_path() / kCameraReaderProgram;
  return !error && std::filesystem::exists(beside, error) ? beside.string() : PLIX_INSTALLED_CAMERA_READER;
}

// The largest side a reader's picture may claim.
constexpr int32_t kLargestSide = 1 << 15;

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

std::unique_ptr<FrameSource> OpenCamera(int number) {
  return CaptureSource::Start(kReadCameraNumber, std::to_string(number), kAnswerMs);
}

std::unique_ptr<FrameSource> OpenCamera(const std::string& path) {
  return CaptureSource::Start(kReadDevicePath, path, kAnswerMs);
}

std::unique_ptr<CaptureSource> CaptureSource::Start(const std::string& option, const std::string& target,
                                                    int waitMs) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  UniqueFd ours(ends[0]), theirs(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its end alone, at the place it looks for it (dup2 leaves it open across exec),
  // and nothing else of this process: no other device, no recording.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kCameraReaderSocket);
  posix_spawn_file_actions_addclosefrom_np(&actions, kCameraReaderSocket + 1);
  const std::string program = ReaderProgram();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()),
                             const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return nullptr;
  theirs.reset();
  std::unique_ptr<CaptureSource> source(new CaptureSource(pid, ours.release()));
  std::unique_lock<std::mutex> lock(source->mutex_);
  source->answered_.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [&] { return source->reader_ != Reader::kOpening; });
  if (source->reader_ == Reader::kGone) return nullptr;
  return source;
}

CaptureSource::CaptureSource(pid_t pid, int socket) : pid_(pid), socket_(socket) {
  receiver_ = std::thread(&CaptureSource::Receive, this);
}

CaptureSource::~CaptureSource() {
  // Killed, not asked: a reader inside a stalled device would never answer.
  kill(pid_, SIGKILL);
  shutdown(socket_.get(), SHUT_RDWR);
  receiver_.join();
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void CaptureSource::Receive() {
  ReaderMessage message;
  while (ReceiveAll(socket_.get(), &message, sizeof message)) {
    if (message.kind == ReaderMessage::kPicture) {
      if (message.width <= 0 || message.height <= 0 || message.width > kLargestSide ||
          message.height > kLargestSide) {
        break;
      }
      // A fresh buffer every time: the one handed out last may still be on screen.
      cv::Mat frame(message.height, message.width, CV_8UC3);
      if (!ReceiveAll(socket_.get(), frame.data, frame.total() * frame.elemSize())) break;
      std::lock_guard<std::mutex> lock(mutex_);
      newest_ = std::move(frame);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (message.kind == ReaderMessage::kOpened) {
      reader_ = Reader::kOpen;
    } else if (message.kind == ReaderMessage::kFormat) {
      ++answers_;
      // What was read before the change is of the old format.
      newest_.release();
    } else {
      break;
    }
    format_ = {message.width, message.height, message.fps};
    answered_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = Reader::kGone;
  answered_.notify_all();
}

bool CaptureSource::Ask(const CameraFormat& wanted) {
  asked_ = true;
  ReaderMessage question;
  question.kind = ReaderMessage::kSetFormat;
  question.width = wanted.width;
  question.height = wanted.height;
  question.fps = wanted.fps;
  return reader_ != Reader::kGone && SendReaderMessage(socket_.get(), question);
}

bool CaptureSource::Next(cv::Mat& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!asked_) Ask({});
  if (newest_.empty()) return false;
  frame = std::move(newest_);  // which leaves newest_ empty
  return true;
}

CameraFormat CaptureSource::SetCameraFormat(const CameraFormat& wanted) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t before = answers_;
  if (!Ask(wanted)) return {};
  if (reader_ == Reader::kOpening) return format_;
  answered_.wait_for(lock, std::chrono::milliseconds(kAnswerMs),
                     [&] { return answers_ > before || reader_ == Reader::kGone; });
  return format_;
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
