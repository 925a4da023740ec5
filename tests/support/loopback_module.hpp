// One v4l2loopback device as the module keeps it, loaded with exclusive_caps=1:
// what it announces and accepts as openers come and go, for the stand-ins of the
// loopback writer's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include <linux/videodev2.h>

namespace plix::test {

// The module's versions whose writers' paths differ.
enum class LoopbackVersion {
  // 0.12.7, Debian 12's: only VIDIOC_STREAMON marks an opener a writer, and only
  // a writer's close announces the output again; write() takes the output without.
  k0_12,
  // 0.13: a write() by an opener that is nothing yet makes it a writer.
  k0_13,
  // After 0.13.2: VIDIOC_STREAMON refuses an opener without buffers (EINVAL);
  // write() starts the read/write I/O itself, holding the output until closed.
  kFileIo,
};

class LoopbackModule {
 public:
  explicit LoopbackModule(LoopbackVersion version) : version_(version) {}

  // A new opener's number.
  int Open();
  // VIDIOC_QUERYCAP, VIDIOC_S_FMT, VIDIOC_STREAMON, VIDIOC_S_PARM and VIDIOC_G_PARM:
  // 0, or the errno the module answers with (ENOTTY for any other request).
  int Ioctl(int opener, unsigned long request, void* argument);
  // The bytes taken, or minus the errno.
  long Write(int opener, size_t size);
  void Close(int opener);

  // The capabilities a reader's VIDIOC_QUERYCAP shows now.
  uint32_t Capabilities() const;
  const v4l2_fract& timePerFrame() const { return timePerFrame_; }

 private:
  enum class Role { kNone, kWriter, kReader };

  int StreamOn(int opener, uint32_t type);
  int SetFormat(v4l2_format* format);
  // True while the format cannot change: buffers kept (0.12), writers or readers
  // started (0.13), a writer holding the output (later).
  bool FormatFixed() const;

  LoopbackVersion version_;
  std::map<int, Role> openers_;
  int next_ = 0;
  int readyForCapture_ = 0;  // writers that started (0.13), or a writer was there (0.12)
  bool readyForOutput_ = true;  // no writer holds the device
  int writers_ = 0;
  bool formatSet_ = false;
  v4l2_pix_format format_ {};
  v4l2_fract timePerFrame_ {1, 30};
};

}  // namespace plix::test
