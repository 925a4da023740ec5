#include "devices/camera_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <opencv2/videoio.hpp>

#include "media/library_messages.hpp"

namespace plix {

namespace {

// The library waits this many seconds for a frame that does not come (10
// unless the user says otherwise), and the reader hears no question meanwhile.
constexpr const char* kSelectTimeoutSeconds = "1";

// Cameras are asked for through Video4Linux, where every webcam appears.
// Letting OpenCV try every back-end would also probe for photo cameras over
// USB, which is slow on every miss and leaks inside that library.
constexpr cv::VideoCaptureAPIs kCameraApi = cv::CAP_V4L2;

bool Open(cv::VideoCapture& capture, const std::string& option, const std::string& target) {
  // The library's Video4Linux capture has no property or open parameter for this
  // wait (CAP_PROP_READ_TIMEOUT_MSEC is its FFmpeg reader's alone): it reads this
  // variable once for the whole process, at its first wait for a frame.
  setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", kSelectTimeoutSeconds, 0);
  QuietLibraryLog quiet;
  try {
    if (option == kReadCameraNumber) return capture.open(std::atoi(target.c_str()), kCameraApi);
    return option == kReadDevicePath && capture.open(target, kCameraApi);
  } catch (const cv::Exception&) {
    return false;
  }
}

ReaderMessage Current(const cv::VideoCapture& capture, ReaderMessage::Kind kind) {
  ReaderMessage message;
  message.kind = kind;
  try {
    message.width = static_cast<int32_t>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
    message.height = static_cast<int32_t>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    message.fps = capture.get(cv::CAP_PROP_FPS);
  } catch (const cv::Exception&) {
  }
  return message;
}

void SetFormat(cv::VideoCapture& capture, const ReaderMessage& wanted) {
  QuietLibraryLog quiet;
  const ReaderMessage now = Current(capture, ReaderMessage::kFormat);
  try {
    // Each change restarts the device's stream, so only what differs is asked for;
    // the size takes effect once both sides are set.
    if (wanted.width > 0 && wanted.height > 0 && (wanted.width != now.width || wanted.height != now.height)) {
      capture.set(cv::CAP_PROP_FRAME_WIDTH, wanted.width);
      capture.set(cv::CAP_PROP_FRAME_HEIGHT, wanted.height);
    }
    if (wanted.fps > 0 && wanted.fps != now.fps) capture.set(cv::CAP_PROP_FPS, wanted.fps);
  } catch (const cv::Exception&) {
  }
}

// Answers the questions and hands over the frames until the other end goes; the exit status.
int ReadFrames(int fd, cv::VideoCapture& capture) {
  bool reading = false;
  for (;;) {
    // Questions first: before the first one nothing is read, so that the
    // device's stream starts at the format asked; later ones between frames.
    pollfd question{fd, POLLIN, 0};
    const int asked = poll(&question, 1, reading ? 0 : -1);
    if (asked < 0 && errno == EINTR) continue;
    if (asked < 0) return 1;
    if (asked > 0) {
      if (!(question.revents & POLLIN)) return 0;
      ReaderMessage wanted;
      if (!ReceiveAll(fd, &wanted, sizeof wanted)) return 0;  // the mirror closed the camera
      if (wanted.kind != ReaderMessage::kSetFormat) return 1;
      SetFormat(capture, wanted);
      if (!SendReaderMessage(fd, Current(capture, ReaderMessage::kFormat))) return 0;
      reading = true;
      continue;
    }
    // A fresh buffer every time, handed over whole.
    cv::Mat frame;
    bool read = false;
    try {
      read = capture.read(frame) && !frame.empty() && frame.type() == CV_8UC3;
    } catch (const cv::Exception&) {
    }
    if (!read) {
      // An unplugged device fails at once; the mirror decides when it is lost.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!frame.isContinuous()) frame = frame.clone();
    ReaderMessage picture;
    picture.kind = ReaderMessage::kPicture;
    picture.width = frame.cols;
    picture.height = frame.rows;
    if (!SendReaderMessage(fd, picture, frame.data, frame.total() * frame.elemSize())) return 0;
  }
}

}  // namespace

bool SendReaderMessage(int fd, const ReaderMessage& message, const void* bytes, size_t size) {
  iovec parts[2] = {{const_cast<ReaderMessage*>(&message), sizeof message}, {const_cast<void*>(bytes), size}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  while (parts[0].iov_len + parts[1].iov_len > 0) {
    // Never SIGPIPE: a reader whose mirror has gone just ends.
    const ssize_t sent = sendmsg(fd, &header, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    size_t left = static_cast<size_t>(sent);
    for (iovec& part : parts) {
      const size_t taken = std::min(left, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      left -= taken;
    }
    if (parts[0].iov_len == 0) {
      header.msg_iov = parts + 1;
      header.msg_iovlen = 1;
    }
  }
  return true;
}

bool ReceiveAll(int fd, void* into, size_t size) {
  char* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = recv(fd, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

int RunCameraReader(int fd, const std::string& option, const std::string& target) {
  auto capture = std::make_unique<cv::VideoCapture>();
  const bool opened = Open(*capture, option, target);
  if (!SendReaderMessage(fd, Current(*capture, opened ? ReaderMessage::kOpened : ReaderMessage::kFailed)) || !opened) {
    return 1;
  }
  const int status = ReadFrames(fd, *capture);
  // Never released: the end of the process releases the device, where a V4L2
  // layer's own release may crash once its camera has gone (pw-v4l2 unmaps
  // buffers it has already freed).
  capture.release();
  return status;
}

}  // namespace plix
