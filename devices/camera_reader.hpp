// The camera reader: a process of its own that reads one camera through
// OpenCV's Video4Linux capture and hands its frames over a socket, so that a
// driver or V4L2 layer that crashes or stalls takes that process alone, never
// the mirror.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plix {

// The reader's program, installed beside the programs that open cameras.
constexpr const char* kCameraReaderProgram = "plix-camera-reader";
// The reader's end of the socket, as the reader process has it.
constexpr int kCameraReaderSocket = 3;
// The reader's arguments: the camera of a number, or the device at a path.
constexpr const char* kReadCameraNumber = "--camera";
constexpr const char* kReadDevicePath = "--device";

// One message on the socket. From the reader: kOpened or kFailed first, then
// kFormat for every kSetFormat asked, and kPicture (width × height BGR bytes
// follow it) for every frame read. To it: kSetFormat, whose first one also
// starts the reading; an empty format changes nothing.
struct ReaderMessage {
  enum Kind : uint32_t { kOpened, kFailed, kSetFormat, kFormat, kPicture };
  Kind kind = kFailed;
  int32_t width = 0, height = 0;
  double fps = 0;
};

// Sends message and the bytes after it; false once the other end is gone.
bool SendReaderMessage(int fd, const ReaderMessage& message, const void* bytes = nullptr, size_t size = 0);
// Fills size bytes from fd; false at the end of the stream or on an error.
bool ReceiveAll(int fd, void* into, size_t size);

// Reads the camera (option one of the two above, with its target) for the
// other end of fd until that end goes; the reader program's exit status.
int RunCameraReader(int fd, const std::string& option, const std::string& target);

}  // namespace plix
