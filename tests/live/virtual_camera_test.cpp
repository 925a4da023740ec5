// The virtual camera: its colour conversion against the literal reference, the
// v4l2loopback writer through stand-in device calls, the queue that never holds
// up the live view, and, in a private PipeWire session (scripts/test-camera),
// the camera node as a reader sees it.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include "devices/loopback_camera.hpp"
#include "devices/yuv_colours.hpp"
#include "live/virtual_camera.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::StructuredPicture;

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

// A v4l2loopback device as the writer sees it through its calls.
struct FakeDevice {
  bool output = true;                  // says it is a video output device
  std::set<uint32_t> refused;          // formats it answers with another
  int formatError = 0;                 // errno of VIDIOC_S_FMT
  int openError = 0;                   // errno of open
  size_t shortBy = 0;                  // bytes each write leaves out
  bool holdWrites = false;             // writes wait until released, as to a reader that never reads
  std::vector<v4l2_pix_format> formats;  // as asked
  std::vector<std::vector<uchar>> frames;
  int closes = 0;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
};

FakeDevice* device = nullptr;
constexpr int kFakeFd = 42;

const V4l2Calls kFakeCalls = {
    [](const char*, int) {
      if (device->openError == 0) return kFakeFd;
      errno = device->openError;
      return -1;
    },
    [](int fd, unsigned long request, void* argument) {
      EXPECT_EQ(kFakeFd, fd);
      if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(argument);
        caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE;
        caps->device_caps = device->output ? V4L2_CAP_VIDEO_OUTPUT : V4L2_CAP_VIDEO_CAPTURE;
        return 0;
      }
      if (request == VIDIOC_S_FMT) {
        auto* format = static_cast<v4l2_format*>(argument);
        EXPECT_EQ(V4L2_BUF_TYPE_VIDEO_OUTPUT, format->type);
        device->formats.push_back(format->fmt.pix);
        if (device->formatError != 0) {
          errno = device->formatError;
          return -1;
        }
        if (device->refused.count(format->fmt.pix.pixelformat)) format->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        return 0;
      }
      ADD_FAILURE() << "unexpected request " << request;
      errno = ENOTTY;
      return -1;
    },
    [](int fd, const void* data, size_t size) -> ssize_t {
      EXPECT_EQ(kFakeFd, fd);
      std::unique_lock<std::mutex> lock(device->mutex);
      if (device->holdWrites) device->released.wait(lock, [] { return device->release; });
      const auto* bytes = static_cast<const uchar*>(data);
      device->frames.emplace_back(bytes, bytes + size - device->shortBy);
      return static_cast<ssize_t>(size - device->shortBy);
    },
    [](int fd) {
      EXPECT_EQ(kFakeFd, fd);
      ++device->closes;
      return 0;
    },
};

// Puts a fake device in place for one test.
struct UsingDevice {
  explicit UsingDevice(FakeDevice& fake) { device = &fake; }
  ~UsingDevice() { device = nullptr; }
};

TEST(LoopbackCamera, SetsAFormatItCanWriteWholeAndWritesEachFrameInOneGo) {
  struct Case {
    const char* name;
    std::set<uint32_t> refused;
    uint32_t fourcc;
    std::vector<uchar> (*expected)(const cv::Mat&);
    uint32_t bytesPerLine, frameBytes;
  };
  // 641 x 481: the odd last column and row are left out.
  const Case cases[] = {
      {"YUYV", {}, V4L2_PIX_FMT_YUYV, reference::Yuyv, 1280, 640 * 480 * 2},
      {"I420 when YUYV is refused", {V4L2_PIX_FMT_YUYV}, V4L2_PIX_FMT_YUV420, reference::I420, 640, 640 * 480 * 3 / 2},
  };
  const PaddedFrame picture(StructuredPicture(641, 481, 5), 3);
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.refused = c.refused;
    UsingDevice using_(fake);
    std::string error;
    auto camera = OpenLoopbackCamera("/dev/video7", picture.view.size(), &error, kFakeCalls);
    ASSERT_TRUE(camera) << c.name << ": " << error;
    const v4l2_pix_format& set = fake.formats.back();
    EXPECT_EQ(c.fourcc, set.pixelformat) << c.name;
    EXPECT_EQ(640u, set.width) << c.name;
    EXPECT_EQ(480u, set.height) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(V4L2_FIELD_NONE), set.field) << c.name;
    EXPECT_EQ(c.bytesPerLine, set.bytesperline) << c.name;
    EXPECT_EQ(c.frameBytes, set.sizeimage) << c.name;
    ASSERT_TRUE(camera->Write(picture.view, 0, &error)) << c.name << ": " << error;
    ASSERT_TRUE(camera->Write(picture.view, 33, &error)) << c.name << ": " << error;
    ASSERT_EQ(2u, fake.frames.size()) << c.name;
    EXPECT_EQ(c.expected(picture.view(cv::Rect(0, 0, 640, 480))), fake.frames[1]) << c.name;
    EXPECT_TRUE(camera->Finish(&error)) << c.name;
    camera.reset();
    EXPECT_EQ(1, fake.closes) << c.name << ": closed once";
  }
}

TEST(LoopbackCamera, ADeviceItCannotUseIsNamedWithTheReasonAndClosed) {
  struct Case {
    const char* name;
    void (*set)(FakeDevice&);
    cv::Size size;
    const char* error;
    int closes;
  };
  const Case cases[] = {
      {"missing", [](FakeDevice& d) { d.openError = ENOENT; }, {64, 48}, "/dev/video7: No such file or directory", 0},
      {"a capture device", [](FakeDevice& d) { d.output = false; }, {64, 48},
       "/dev/video7: not a video output device (a v4l2loopback device is one)", 1},
      {"in use", [](FakeDevice& d) { d.formatError = EBUSY; }, {64, 48}, "/dev/video7: in use by another program", 1},
      {"no format it takes", [](FakeDevice& d) { d.refused = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420}; }, {64, 48},
       "/dev/video7: takes neither YUYV nor I420 at 64x48", 1},
      {"a picture of one column", [](FakeDevice&) {}, {1, 48},
       "/dev/video7: a picture of 1x48 is too small for the device", 0},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    c.set(fake);
    UsingDevice using_(fake);
    std::string error;
    EXPECT_FALSE(OpenLoopbackCamera("/dev/video7", c.size, &error, kFakeCalls)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    EXPECT_EQ(c.closes, fake.closes) << c.name;
  }

  FakeDevice fake;
  fake.shortBy = 100;
  UsingDevice using_(fake);
  std::string error;
  auto camera = OpenLoopbackCamera("/dev/video7", {64, 48}, &error, kFakeCalls);
  ASSERT_TRUE(camera) << error;
  EXPECT_FALSE(camera->Write(StructuredPicture(64, 48), 0, &error));
  EXPECT_EQ("/dev/video7: the device took 6044 of 6144 bytes", error);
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

bool Eventually(bool (*condition)()) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool MirrorNodeListed() { return test::NodeListed(kVirtualCameraName); }

TEST(PipeWireCamera, AReaderGetsEveryPixelAndTheNodeGoesWhenClosed) {
  if (std::getenv("PLIX_TEST_CAMERA_DIR") == nullptr) {
    GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  }
  // An odd width: BGR rows are padded to four bytes on the way.
  const cv::Mat picture = StructuredPicture(161, 121, 9);
  for (const auto& [format, bytes] : {std::pair<const char*, int>{"BGR", 3}, {"BGRx", 4}}) {
    std::string error;
    auto camera = OpenPipeWireCamera(picture.size(), &error);
    ASSERT_TRUE(camera) << error;
    ASSERT_TRUE(MirrorNodeListed());
    const std::string path = test::ScratchPath(std::string("node-") + format + ".raw");
    auto reader = std::async(std::launch::async, [&] { return std::system(test::ReadVirtualCameraCommand(format, 2, path).c_str()); });
    // Frames come as the mirror makes them, until the reader has what it wants.
    int64_t ms = 0;
    while (reader.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && ms < 10000) {
      ASSERT_TRUE(camera->Write(picture, ms += 20, &error)) << error;
    }
    ASSERT_EQ(0, reader.get()) << format;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uchar> got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t stride = (161 * bytes + 3) / 4 * 4;
    ASSERT_EQ(2 * stride * 121, got.size()) << format;
    for (int y = 0; y < picture.rows; ++y) {
      for (int x = 0; x < picture.cols; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(picture.at<cv::Vec3b>(y, x)[c], got[stride * (121 + y) + bytes * x + c])
              << format << " row " << y << " column " << x;
        }
      }
    }
    EXPECT_TRUE(camera->Finish(&error)) << error;
    EXPECT_TRUE(Eventually([] { return !MirrorNodeListed(); })) << format << ": the node is still there";
  }
}

}  // namespace
}  // namespace plix
