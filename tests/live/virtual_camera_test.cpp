// The virtual camera: the outputs it opens and closes as the picture changes
// size, and the queue that never holds up the live view.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devices/loopback_camera.hpp"
#include "devices/pipewire_camera.hpp"
#include "live/virtual_camera.hpp"
#include "tests/support/fake_loopback_device.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::FakeDevice;
using test::kFakeCalls;
using test::StructuredPicture;
using test::UsingDevice;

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
