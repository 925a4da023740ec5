/*
 * Plays the device's state machine: each opener has a role, and a few counters and flags shared by
 * all openers decide what is announced, whether the format may change and who may write. A format
 * has to be set before an output can stream or write; streaming or writing then takes the output,
 * and Close gives back what a writer held. The version picks the path at each step. Ioctl answers
 * with a positive errno, Write with a negative one.
 */
#include "tests/support/loopback_module.hpp"

#include <cerrno>
#include <cstring>

namespace plix::test {

// Numbers only go up, so a closed opener's number is not given to a later one.
int LoopbackModule::Open() {
  openers_[next_] = Role::kNone;
  return next_++;
}

uint32_t LoopbackModule::Capabilities() const {
  uint32_t caps = V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;
  if (version_ == LoopbackVersion::kFileIo) {
    // One side at a time: the output while nobody writes, the capture while somebody does.
    return caps | (writers_ == 0 ? V4L2_CAP_VIDEO_OUTPUT : V4L2_CAP_VIDEO_CAPTURE);
  }
  // Both sides can show at once: when a writer closes while a reader stays, readyForOutput_ is
  // true again and readyForCapture_ is still above 0.
  if (readyForCapture_ > 0) caps |= V4L2_CAP_VIDEO_CAPTURE;
  if (readyForOutput_) caps |= V4L2_CAP_VIDEO_OUTPUT;
  return caps;
}

bool LoopbackModule::FormatFixed() const {
  switch (version_) {
    case LoopbackVersion::k0_12: return readyForCapture_ > 0;
    case LoopbackVersion::k0_13:
      for (const auto& [opener, role] : openers_) {
        if (role == Role::kReader) return true;
      }
      return readyForCapture_ > 0;
    case LoopbackVersion::kFileIo: return writers_ > 0;
  }
  return false;
}

int LoopbackModule::SetFormat(v4l2_format* format) {
  if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return EINVAL;
  v4l2_pix_format& pix = format->fmt.pix;
  // Close clears formatSet_ but leaves format_ as it was, so without the flag a format already
  // dropped could still match.
  const bool same = formatSet_ && pix.width == format_.width && pix.height == format_.height &&
                    pix.pixelformat == format_.pixelformat;
  if (FormatFixed() && !same) {
    // The format kept is the answer, or a refusal while writers are there (after 0.12).
    if (version_ != LoopbackVersion::k0_12 && (readyForCapture_ > 0 || writers_ > 0)) return EBUSY;
    // The caller gets 0 and its request overwritten: 1280x720 asked over a kept 640x480 comes back
    // as 640x480, so only comparing the two shows it.
    pix = format_;
    return 0;
  }
  if (pix.field == V4L2_FIELD_ANY) pix.field = V4L2_FIELD_NONE;
  format_ = pix;
  formatSet_ = true;
  return 0;
}

int LoopbackModule::StreamOn(int opener, uint32_t type) {
  if (type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
    // With kFileIo readyForCapture_ stays 0, and it is writers_ that lets a reader start.
    if (readyForCapture_ == 0 && writers_ == 0) return EIO;
    openers_[opener] = Role::kReader;
    return 0;
  }
  if (type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return EINVAL;
  // No buffers were asked for; the later versions' file I/O asks for them itself.
  if (version_ == LoopbackVersion::kFileIo) return EINVAL;
  if (!formatSet_) return EINVAL;
  // An opener that streams twice counts once, since its one Close takes off only one.
  if (openers_[opener] != Role::kWriter) ++writers_;
  openers_[opener] = Role::kWriter;
  readyForOutput_ = false;
  readyForCapture_ = version_ == LoopbackVersion::k0_12 ? 1 : readyForCapture_ + 1;
  return 0;
}

int LoopbackModule::Ioctl(int opener, unsigned long request, void* argument) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      std::memset(caps, 0, sizeof(*caps));
      std::strcpy(reinterpret_cast<char*>(caps->driver), "v4l2 loopback");
      std::strcpy(reinterpret_cast<char*>(caps->card), "plix fake loopback");
      std::strcpy(reinterpret_cast<char*>(caps->bus_info), "platform:v4l2loopback-000");
      caps->device_caps = Capabilities();
      caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_S_FMT: return SetFormat(static_cast<v4l2_format*>(argument));
    case VIDIOC_STREAMON: return StreamOn(opener, *static_cast<const uint32_t*>(argument));
    case VIDIOC_S_PARM:
    case VIDIOC_G_PARM: {
      auto* parameters = static_cast<v4l2_streamparm*>(argument);
      if (request == VIDIOC_S_PARM) {
        const v4l2_fract& asked = parameters->parm.output.timeperframe;
        if (asked.numerator < 1 || asked.denominator < 1) return EINVAL;
        timePerFrame_ = asked;
      }
      parameters->parm.output.timeperframe = timePerFrame_;
      return 0;
    }
    default: return ENOTTY;
  }
}

long LoopbackModule::Write(int opener, size_t size) {
  if (!formatSet_) return -EINVAL;
  // A reference into the map, so the role StreamOn gives below is seen by the check after it; a
  // StreamOn that fails leaves kNone and ends in -EINVAL.
  Role& role = openers_[opener];
  switch (version_) {
    case LoopbackVersion::k0_12:
      // Takes the output, and makes the device a capture device, without making a writer.
      readyForOutput_ = false;
      // The role stays kNone, so this opener's Close does not set readyForOutput_ again: the
      // output stays unannounced, even after the last opener goes, until an opener that did
      // VIDIOC_STREAMON closes.
      readyForCapture_ = 1;
      break;
    case LoopbackVersion::k0_13:
      if (role == Role::kNone && readyForOutput_) StreamOn(opener, V4L2_BUF_TYPE_VIDEO_OUTPUT);
      if (role != Role::kWriter) return -EINVAL;
      break;
    case LoopbackVersion::kFileIo:
      if (role == Role::kNone && writers_ == 0) {
        role = Role::kWriter;
        ++writers_;
      }
      if (role != Role::kWriter) return -EBUSY;
      break;
  }
  return static_cast<long>(size);
}

void LoopbackModule::Close(int opener) {
  const Role role = openers_[opener];
  openers_.erase(opener);
  if (role == Role::kWriter) {
    readyForOutput_ = true;
    --writers_;
  }
  // The last opener gone, the buffers and the format go.
  if (openers_.empty()) {
    readyForCapture_ = 0;
    formatSet_ = false;
  }
}

}  // namespace plix::test
