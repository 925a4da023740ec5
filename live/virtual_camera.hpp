// The mirror's picture as a camera other programs can choose: a PipeWire camera
// node, or a v4l2loopback device for programs that open /dev/video* themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

#include <opencv2/core.hpp>

#include "effects/cpu.hpp"
#include "live/recorder.hpp"

namespace plix {

// The name and description other programs list the camera under.
constexpr const char* kVirtualCameraName = "plix mirror";

// The --virtual-camera value that asks for the first v4l2loopback device found.
constexpr const char* kFirstLoopbackDevice = "loopback";

// Opens a camera output for frames of one size: null, with the reason, when it cannot.
// The output is a FrameWriter whose Finish closes it (the node goes, the device is closed).
using CameraOpener = std::function<std::unique_ptr<FrameWriter>(cv::Size size, std::string* error)>;

// What device names: empty for a PipeWire node, kFirstLoopbackDevice, or a device path.
CameraOpener VirtualCameraOpener(const std::string& device);

// Hands frames to the camera on a thread of its own through a short queue:
// frames the output cannot take in time are dropped, and the caller never waits.
// The output opens with the first frame and again when the picture's size changes.
std::unique_ptr<Recorder> StartVirtualCamera(CameraOpener open);

// A camera node on the PipeWire daemon of this session (media.class Video/Source,
// media.role Camera) offering BGR and BGRx frames of the given size.
std::unique_ptr<FrameWriter> OpenPipeWireCamera(cv::Size size, std::string* error);

// The calls the loopback writer makes on its device; tests put stand-ins in their place.
struct DeviceCalls {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
};
const DeviceCalls& SystemDeviceCalls();

// A v4l2loopback device at path, set to YUYV (or I420 when it refuses YUYV) at the
// frame size with an odd last column or row left out; every frame is one write().
std::unique_ptr<FrameWriter> OpenLoopbackCamera(const std::string& path, cv::Size size, std::string* error,
                                                const DeviceCalls& calls = SystemDeviceCalls());

// BT.601 limited range, as cameras send it: Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16,
// U = ((-38 R - 74 G + 112 B + 128) >> 8) + 128, V = ((112 R - 94 G - 18 B + 128) >> 8) + 128,
// the shifts flooring. A chroma sample is taken from the rounded mean of its two (YUYV)
// or four (I420) pixels. The frame's width (and for I420 its height) must be even.
// Packed Y0 U Y1 V, 2 W bytes a row.
void BgrToYuyv(const cv::Mat& frame, uchar* out);
// Planes Y (W x H), U and V (W/2 x H/2).
void BgrToI420(const cv::Mat& frame, uchar* out);
// The same on a chosen instruction set that this processor runs: kSse2, or
// kAvx512Vbmi (64 pixels at a time); the others use kSse2's. The two above take the widest.
void BgrToYuyv(const cv::Mat& frame, uchar* out, InstructionSet set);
void BgrToI420(const cv::Mat& frame, uchar* out, InstructionSet set);

}  // namespace plix
