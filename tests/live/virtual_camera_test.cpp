// The virtual camera: its colour conversion against the literal reference, the
// outputs it opens and closes as the picture changes size, and the queue that
// never holds up the live view.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devices/loopback_camera.hpp"
#include "devices/pipewire_camera.hpp"
#include "devices/yuv_colours.hpp"
#include "live/virtual_camera.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/fake_loopback_device.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::FakeDevice;
using test::kFakeCalls;
using test::PaddedFrame;
using test::StructuredPicture;
using test::UsingDevice;

std::vector<uchar> Converted(void (*convert)(const cv::Mat&, uchar*, InstructionSet), const cv::Mat& frame,
                             size_t bytes, InstructionSet set) {
  std::vector<uchar> out(bytes + 1, 0xA5);
  convert(frame, out.data(), set);
  EXPECT_EQ(0xA5, out.back()) << "wrote past the frame";
  out.pop_back();
  return out;
}

TEST(VirtualCameraColours, YuyvAndI420EqualTheReferenceOnEveryShapeAndInstructionSet) {
  // Widths below, at and beyond the 16- and 64-pixel vectors; rows with padding after them.
  const cv::Size sizes[] = {{2, 2}, {16, 2}, {18, 4}, {30, 6}, {34, 2}, {64, 2}, {130, 4}, {640, 480}};
  for (const InstructionSet set : {InstructionSet::kSse2, InstructionSet::kAvx512Vbmi}) {
    if (!CpuHas(set)) {
      std::printf("this processor has no %s: that path is not checked here\n",
                  set == InstructionSet::kSse2 ? "SSE2" : "AVX-512 VBMI");
      continue;
    }
    for (const cv::Size size : sizes) {
      for (const int pad : {0, 7}) {
        PaddedFrame padded(StructuredPicture(size.width, size.height, 3), pad);
        const cv::Mat& frame = padded.view;
        const size_t pixels = static_cast<size_t>(size.area());
        const int path = static_cast<int>(set);
        EXPECT_EQ(reference::Yuyv(frame), Converted(BgrToYuyv, frame, 2 * pixels, set))
            << size << " pad " << pad << " set " << path;
        EXPECT_EQ(reference::I420(frame), Converted(BgrToI420, frame, pixels * 3 / 2, set))
            << size << " pad " << pad << " set " << path;
      }
    }
    // The corners of the range: black and white give 16/128/128 and 235/128/128.
    for (const uchar value : {0, 255}) {
      const cv::Mat flat(2, 64, CV_8UC3, cv::Scalar::all(value));
      const uchar y = value ? 235 : 16;
      const std::vector<uchar> yuyv = Converted(BgrToYuyv, flat, 256, set);
      for (size_t i = 0; i < yuyv.size(); ++i) ASSERT_EQ(i % 2 ? 128 : y, yuyv[i]) << i;
    }
  }
}

// An output that logs what happens to it, shared by every output one opener makes.
struct OutputLog {
  std::mutex mutex;
  std::vector<std::string> events;
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
};

class LoggingOutput : public FrameWriter {
 public:
  LoggingOutput(OutputLog& log, cv::Size size) : log_(log) {
    log_.Add("open " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  bool Write(const cv::Mat& frame, int64_t, std::string*) override {
    log_.Add("write " + std::to_string(frame.cols));
    return true;
  }
  bool Finish(std::string*) override {
    log_.Add("close");
    return true;
  }

 private:
  OutputLog& log_;
};

void WaitForWritten(const Recorder& camera, int64_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (camera.written() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(count, camera.written());
}

TEST(VirtualCamera, ANewSizeClosesTheCameraAndOpensOneOfThatSize) {
  OutputLog log;
  auto camera = StartVirtualCamera(
      [&log](cv::Size size, std::string*) { return std::make_unique<LoggingOutput>(log, size); });
  int64_t handed = 0;
  for (const int width : {4, 4, 6}) {
    camera->Add(StructuredPicture(width, 2));
    WaitForWritten(*camera, ++handed);
  }
  std::string error;
  EXPECT_TRUE(camera->Stop(&error)) << error;
  // The recorder may hand the last frame over once more as it stops; then the camera closes.
  ASSERT_GE(log.events.size(), 7u);
  EXPECT_EQ(std::vector<std::string>({"open 4x2", "write 4", "write 4", "close", "open 6x2", "write 6"}),
            std::vector<std::string>(log.events.begin(), log.events.begin() + 6));
  EXPECT_EQ("close", log.events.back());
}

TEST(VirtualCamera, ADeviceNobodyReadsNeverHoldsUpTheLiveView) {
  FakeDevice fake;
  fake.holdWrites = true;
  UsingDevice using_(fake);
  auto camera = StartVirtualCamera([](cv::Size size, std::string* error) {
    return OpenLoopbackCamera("/dev/video7", size, error, kFakeCalls);
  });
  const cv::Mat frame = StructuredPicture(64, 48);
  // Every hand-over returns although the first write never does: the rest wait
  // in the short queue or are dropped.
  for (int i = 0; i < 50; ++i) camera->Add(frame);
  EXPECT_GE(camera->dropped(), 50 - 3);
  {
    std::lock_guard<std::mutex> lock(fake.mutex);
    fake.release = true;
  }
  fake.released.notify_all();
  std::string error;
  EXPECT_TRUE(camera->Stop(&error)) << error;
  EXPECT_EQ(1, fake.closes);
  EXPECT_FALSE(camera->failed());
}

TEST(VirtualCamera, WithoutPipeWireTheReasonIsOneLine) {
  const char* saved = std::getenv("PIPEWIRE_REMOTE");
  const std::string remote = saved ? saved : "";
  setenv("PIPEWIRE_REMOTE", "plix-no-such-daemon", 1);
  std::string error;
  EXPECT_FALSE(OpenPipeWireCamera({64, 48}, &error));
  EXPECT_EQ(0u, error.rfind("cannot connect to PipeWire: ", 0)) << error;
  EXPECT_EQ(std::string::npos, error.find('\n')) << error;
  if (saved) {
    setenv("PIPEWIRE_REMOTE", remote.c_str(), 1);
  } else {
    unsetenv("PIPEWIRE_REMOTE");
  }
}

}  // namespace
}  // namespace plix
