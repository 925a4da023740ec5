// A v4l2loopback device for a whole program, loaded with LD_PRELOAD: opening the
// path in PLIX_FAKE_LOOPBACK gives a descriptor of this stand-in, which answers
// as a video output device and records what is done to it. PLIX_FAKE_LOOPBACK_LOG
// gets one line per call ("open", "s_fmt YUYV 640x480 1280 614400", "write 614400",
// "close") and the file of that name with ".frames" added gets every frame written.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::mutex mutex;
int fakeFd = -1;

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

ssize_t RealWrite(int fd, const void* data, size_t size) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, data, size);
}

// Appends to the log, or with ".frames" to the frames file.
void Record(const std::string& suffix, const void* data, size_t size) {
  const char* log = std::getenv("PLIX_FAKE_LOOPBACK_LOG");
  if (log == nullptr) return;
  static const auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  const int fd = realOpen((log + suffix).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < size;) {
    const ssize_t n = RealWrite(fd, static_cast<const char*>(data) + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  static const auto realClose = Next<int (*)(int)>("close");
  realClose(fd);
}

void Line(const std::string& line) {
  const std::string text = line + "\n";
  Record("", text.data(), text.size());
}

bool IsFake(const char* path) {
  const char* fake = std::getenv("PLIX_FAKE_LOOPBACK");
  return fake != nullptr && path != nullptr && std::strcmp(path, fake) == 0;
}

// The descriptor of the stand-in: a real one, so that nothing else gets its number.
int OpenFake() {
  std::lock_guard<std::mutex> lock(mutex);
  if (fakeFd >= 0) {
    errno = EBUSY;
    return -1;
  }
  fakeFd = memfd_create("plix-fake-loopback", MFD_CLOEXEC);
  Line("open");
  return fakeFd;
}

int ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0;
}

std::string FourCc(uint32_t code) {
  return std::string{static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                     static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF)};
}

}  // namespace

extern "C" {

// Every way a program opens a path: plain, 64-bit, at a folder, and the checked
// variants that fortified builds call.
#define PLIX_OPEN(name, ...)                        \
  {                                                 \
    if (IsFake(path)) return OpenFake();            \
    return Next<decltype(&name)>(#name)(__VA_ARGS__); \
  }
// The mode that follows the flags when they create a file.
#define PLIX_MODE                              \
  va_list arguments;                           \
  va_start(arguments, flags);                  \
  const int mode = ModeOf(flags, arguments);   \
  va_end(arguments);

int open(const char* path, int flags, ...) {
  PLIX_MODE
  PLIX_OPEN(open, path, flags, mode)
}
int open64(const char* path, int flags, ...) {
  PLIX_MODE
  PLIX_OPEN(open64, path, flags, mode)
}
int openat(int folder, const char* path, int flags, ...) {
  PLIX_MODE
  PLIX_OPEN(openat, folder, path, flags, mode)
}
int openat64(int folder, const char* path, int flags, ...) {
  PLIX_MODE
  PLIX_OPEN(openat64, folder, path, flags, mode)
}
int __open_2(const char* path, int flags) PLIX_OPEN(__open_2, path, flags)
int __open64_2(const char* path, int flags) PLIX_OPEN(__open64_2, path, flags)

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0 && fd == fakeFd) {
      if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(argument);
        std::memset(caps, 0, sizeof(*caps));
        std::strcpy(reinterpret_cast<char*>(caps->driver), "v4l2 loopback");
        std::strcpy(reinterpret_cast<char*>(caps->card), "plix fake loopback");
        caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE |
                             V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
        caps->device_caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
        return 0;
      }
      if (request == VIDIOC_S_FMT) {
        const auto* format = static_cast<v4l2_format*>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) {
          errno = EINVAL;
          return -1;
        }
        const v4l2_pix_format& pix = format->fmt.pix;
        Line("s_fmt " + FourCc(pix.pixelformat) + " " + std::to_string(pix.width) + "x" + std::to_string(pix.height) +
             " " + std::to_string(pix.bytesperline) + " " + std::to_string(pix.sizeimage));
        return 0;
      }
      Line("ioctl " + std::to_string(request));
      errno = ENOTTY;
      return -1;
    }
  }
  static const auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, argument);
}

ssize_t write(int fd, const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0 && fd == fakeFd) {
      Record(".frames", data, size);
      Line("write " + std::to_string(size));
      return static_cast<ssize_t>(size);
    }
  }
  return RealWrite(fd, data, size);
}

int close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0 && fd == fakeFd) {
      Line("close");
      fakeFd = -1;
    }
  }
  static const auto real = Next<int (*)(int)>("close");
  return real(fd);
}

}  // extern "C"
