// A v4l2loopback device for a whole program, loaded with LD_PRELOAD: opening the
// path in PLIX_FAKE_LOOPBACK gives a descriptor of this stand-in, which answers
// as the module does (tests/support/loopback_module.hpp; PLIX_FAKE_LOOPBACK_VERSION
// "0.13" or "fileio" for those, Debian 12's otherwise) and records what is done to
// it. PLIX_FAKE_LOOPBACK_LOG gets one line per call ("open", "s_fmt YUYV 640x480
// 1280 614400", "streamon output", "s_parm 1/30", "write 614400", "close", and
// "failed: REASON" after one the module refused) and the file of that name with
// ".frames" added gets every frame written.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/loopback_module.hpp"

namespace {

using plix::test::LoopbackModule;
using plix::test::LoopbackVersion;

std::mutex mutex;
// The stand-in's descriptors and the module's openers they are.
std::map<int, int> openers;

LoopbackModule& Module() {
  static LoopbackModule module([] {
    const char* version = std::getenv("PLIX_FAKE_LOOPBACK_VERSION");
    const std::string named = version ? version : "";
    if (named == "0.13") return LoopbackVersion::k0_13;
    if (named == "fileio") return LoopbackVersion::kFileIo;
    return LoopbackVersion::k0_12;
  }());
  return module;
}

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

// A descriptor of the stand-in: a real one, so that nothing else gets its number.
int OpenFake() {
  std::lock_guard<std::mutex> lock(mutex);
  const int fd = memfd_create("plix-fake-loopback", MFD_CLOEXEC);
  if (fd < 0) return fd;
  openers[fd] = Module().Open();
  Line("open");
  return fd;
}

// The module's answer as a system call gives it, logged when it is a refusal.
int Answer(int error) {
  if (error == 0) return 0;
  Line("failed: " + std::string(std::strerror(error)));
  errno = error;
  return -1;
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
    const auto opener = openers.find(fd);
    if (opener != openers.end()) {
      if (request == VIDIOC_S_FMT) {
        const v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
        Line("s_fmt " + FourCc(pix.pixelformat) + " " + std::to_string(pix.width) + "x" + std::to_string(pix.height) +
             " " + std::to_string(pix.bytesperline) + " " + std::to_string(pix.sizeimage));
      } else if (request == VIDIOC_STREAMON) {
        const int side = *static_cast<const int*>(argument);
        Line(std::string("streamon ") + (side == V4L2_BUF_TYPE_VIDEO_OUTPUT ? "output" : "capture"));
      } else if (request == VIDIOC_S_PARM) {
        const v4l2_fract& pace = static_cast<v4l2_streamparm*>(argument)->parm.output.timeperframe;
        Line("s_parm " + std::to_string(pace.numerator) + "/" + std::to_string(pace.denominator));
      } else if (request != VIDIOC_QUERYCAP) {
        Line("ioctl " + std::to_string(request));
      }
      return Answer(Module().Ioctl(opener->second, request, argument));
    }
  }
  static const auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, argument);
}

ssize_t write(int fd, const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto opener = openers.find(fd);
    if (opener != openers.end()) {
      const long taken = Module().Write(opener->second, size);
      if (taken < 0) return Answer(static_cast<int>(-taken));
      Record(".frames", data, size);
      Line("write " + std::to_string(size));
      return static_cast<ssize_t>(taken);
    }
  }
  return RealWrite(fd, data, size);
}

int close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto opener = openers.find(fd);
    if (opener != openers.end()) {
      Module().Close(opener->second);
      openers.erase(opener);
      Line("close");
    }
  }
  static const auto real = Next<int (*)(int)>("close");
  return real(fd);
}

}  // extern "C"
