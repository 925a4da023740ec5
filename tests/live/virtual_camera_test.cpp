// The virtual camera: the output it opens with the first frame, the pace it
// keeps without frames, and the queue that never holds up the live view.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

// An output that logs what happens to it, and when it is written to.
struct OutputLog {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::chrono::steady_clock::time_point> writes;
  std::vector<int> niceness;  // of the thread that made each write
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    if (event.rfind("write", 0) == 0) {
      writes.push_back(std::chrono::steady_clock::now());
      niceness.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
    }
  }
  // The events with repeats of one in a row left out.
  std::vector<std::string> Distinct() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> distinct;
    for (const std::string& event : events) {
      if (distinct.empty() || distinct.back() != event) distinct.push_back(event);
    }
    return distinct;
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

CameraOpener LoggingOpener(OutputLog& log) {
  return [&log](cv::Size size, std::string*) { return std::make_unique<LoggingOutput>(log, size); };
}

void WaitForWritten(const Recorder& camera, int64_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (camera.written() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_LE(count, camera.written());
}

TEST(VirtualCamera, TheOutputOpensWithTheFirstFrameAndTakesEverySizeAfterIt) {
  OutputLog log;
  auto camera = StartVirtualCamera(LoggingOpener(log));
  for (const int width : {4, 4, 6}) {
    const int64_t before = camera->recorder().written();
    camera->Add(StructuredPicture(width, 2));
    WaitForWritten(camera->recorder(), before + 1);
  }
  std::string error;
  EXPECT_TRUE(camera->Stop(&error)) << error;
  // The pace may repeat a frame between those handed over; the output stays the one opened.
  EXPECT_EQ(std::vector<std::string>({"open 4x2", "write 4", "write 6", "close"}), log.Distinct());
}

TEST(VirtualCamera, WithoutNewFramesTheLastGoesAgainAtTheCamerasRate) {
  OutputLog log;
  auto camera = StartVirtualCamera(LoggingOpener(log));
  camera->Add(StructuredPicture(4, 2));
  const auto period = std::chrono::microseconds(1000000 / kVirtualCameraRate);
  std::this_thread::sleep_for(20 * period);
  std::string error;
  EXPECT_TRUE(camera->Stop(&error)) << error;
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_GE(log.writes.size(), 15u) << "frames in twenty periods";
  for (size_t i = 1; i < log.writes.size(); ++i) {
    EXPECT_LT(log.writes[i] - log.writes[i - 1], 2 * period) << "a stall before frame " << i;
  }
  // Unlike a recording's, the camera's writes keep the live picture's priority.
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  for (const int nice : log.niceness) EXPECT_EQ(own, nice);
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
  EXPECT_GE(camera->recorder().dropped(), 50 - 3);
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
