// The v4l2loopback writer through stand-in device calls: the format it sets,
// the frames it writes whole, and the reasons it gives for a device it cannot use.
#include "devices/loopback_camera.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/fake_loopback_device.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using test::FakeDevice;
using test::kFakeCalls;
using test::LoopbackModule;
using test::LoopbackVersion;
using test::PaddedFrame;
using test::StructuredPicture;
using test::UsingDevice;

TEST(LoopbackCamera, SetsAFormatItCanWriteWholeAndWritesEachFrameInOneGo) {
  struct Case {
    const char* name;
    std::set<uint32_t> refused;
    uint32_t fourcc;
    // An independent conversion to the same pixel layout, which the written bytes must match
    // exactly.
    std::vector<uchar> (*expected)(const cv::Mat&);
    uint32_t bytesPerLine, frameBytes;
  };
  // 641 x 481: the odd last column and row are left out.
  const Case cases[] = {
      {"YUYV", {}, V4L2_PIX_FMT_YUYV, reference::Yuyv, 1280, 640 * 480 * 2},
      {"I420 when YUYV is refused", {V4L2_PIX_FMT_YUYV}, V4L2_PIX_FMT_YUV420, reference::I420, 640, 640 * 480 * 3 / 2},
  };
  // The view is the picture handed to the writer; its rows need not lie back to back in memory, so
  // the writer has to go row by row.
  const PaddedFrame picture(StructuredPicture(641, 481, 5), 3);
  for (const Case& c : cases) {
    FakeDevice fake;
    // Refusing YUYV forces the writer on to its second choice.
    fake.refused = c.refused;
    UsingDevice using_(fake);
    std::string error;
    auto camera = OpenLoopbackCamera("/dev/video7", picture.view.size(), &error, kFakeCalls);
    ASSERT_TRUE(camera) << c.name << ": " << error;
    // The last format set is the one in force, whatever was tried before it.
    const v4l2_pix_format& set = fake.formats.back();
    EXPECT_EQ(c.fourcc, set.pixelformat) << c.name;
    EXPECT_EQ(640u, set.width) << c.name;
    EXPECT_EQ(480u, set.height) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(V4L2_FIELD_NONE), set.field) << c.name;
    // YUYV takes two bytes a pixel, so a line is 640 * 2 = 1280 bytes. I420 counts only the
    // brightness plane, 640 bytes a line, though its two quarter-size colour planes bring the
    // frame to one and a half bytes a pixel.
    EXPECT_EQ(c.bytesPerLine, set.bytesperline) << c.name;
    EXPECT_EQ(c.frameBytes, set.sizeimage) << c.name;
    ASSERT_TRUE(camera->Write(picture.view, 0, &error)) << c.name << ": " << error;
    ASSERT_TRUE(camera->Write(picture.view, 33, &error)) << c.name << ": " << error;
    ASSERT_EQ(2u, fake.frames.size()) << c.name;
    // The crop starts at the top left corner, so it is the last column and row that are dropped,
    // not the first. The second frame is compared, to show that nothing of the first carries over.
    EXPECT_EQ(c.expected(picture.view(cv::Rect(0, 0, 640, 480))), fake.frames[1]) << c.name;
    EXPECT_TRUE(camera->Finish(&error)) << c.name;
    camera.reset();
    // Finish and the destructor must not both close the descriptor, as its number may belong to
    // another file by then.
    EXPECT_EQ(1, fake.closes) << c.name << ": closed once";
  }
}

TEST(LoopbackCamera, TwoSessionsInARowOnEachVersionOfTheModuleWithOrWithoutAReader) {
  struct Case {
    const char* name;
    LoopbackVersion version;
    bool reader;  // a reader holds the device from the first frame on
  };
  const Case cases[] = {
      {"0.12", LoopbackVersion::k0_12, false},         {"0.12 with a reader", LoopbackVersion::k0_12, true},
      {"0.13", LoopbackVersion::k0_13, false},         {"0.13 with a reader", LoopbackVersion::k0_13, true},
      {"file I/O", LoopbackVersion::kFileIo, false},   {"file I/O with a reader", LoopbackVersion::kFileIo, true},
  };
  const cv::Mat picture = StructuredPicture(64, 48, 3);
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.module = LoopbackModule(c.version);
    UsingDevice using_(fake);
    // Declared outside the session loop: the reader that opens in the first session still holds
    // the device while the second writer opens it.
    int reader = -1;
    for (int session = 1; session <= 2; ++session) {
      std::string error;
      auto camera = OpenLoopbackCamera("/dev/video7", picture.size(), &error, kFakeCalls);
      ASSERT_TRUE(camera) << c.name << ", session " << session << ": " << error;
      ASSERT_TRUE(camera->Write(picture, 0, &error)) << c.name << ", session " << session << ": " << error;
      // The reader comes only after a frame has been written, and only once, in the first session.
      if (c.reader && reader < 0) {
        reader = fake.module.Open();
        int capture = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ASSERT_EQ(0, fake.module.Ioctl(reader, VIDIOC_STREAMON, &capture)) << c.name;
      }
      EXPECT_TRUE(camera->Finish(&error)) << c.name << ": " << error;
      // The next session can open the device only if it shows itself as an output again, even with
      // a reader still streaming.
      EXPECT_TRUE(fake.module.Capabilities() & V4L2_CAP_VIDEO_OUTPUT)
          << c.name << ", session " << session << ": no output device once the writer closed";
    }
    // One frame from each of the two sessions.
    EXPECT_EQ(2u, fake.frames.size()) << c.name;
    // The pace is stored as the time for one frame, a fraction of a second: 1 over the rate.
    EXPECT_EQ(1u, fake.module.timePerFrame().numerator) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(kVirtualCameraRate), fake.module.timePerFrame().denominator) << c.name;
  }
}

// The frame size is fixed while the device is open, so a new size means close, open and set again.
// The 33x17 picture comes down to the even size 32x16.
TEST(LoopbackCamera, AFrameOfAnotherSizeClosesTheDeviceAndSetsItAnew) {
  FakeDevice fake;
  UsingDevice using_(fake);
  std::string error;
  auto camera = OpenLoopbackCamera("/dev/video7", {64, 48}, &error, kFakeCalls);
  ASSERT_TRUE(camera) << error;
  ASSERT_TRUE(camera->Write(StructuredPicture(64, 48), 0, &error)) << error;
  const cv::Mat smaller = StructuredPicture(33, 17, 2);
  ASSERT_TRUE(camera->Write(smaller, 33, &error)) << error;
  // Only the first descriptor has been closed; the camera still holds the second.
  EXPECT_EQ(1, fake.closes);
  ASSERT_EQ(2u, fake.formats.size());
  EXPECT_EQ(32u, fake.formats.back().width);
  EXPECT_EQ(16u, fake.formats.back().height);
  EXPECT_EQ(reference::Yuyv(smaller(cv::Rect(0, 0, 32, 16))), fake.frames.back());
}

// The module itself in a virtual machine (scripts/test-loopback-vm), read by ffmpeg as a camera.
TEST(RealLoopback, TwoSessionsInARowAndAV4l2ReaderGetsTheRenderersPictureInYuyv) {
  // The variable names the device to use; without it the test is skipped rather than failed, so
  // the suite runs on machines without the module.
  const char* device = std::getenv("PLIX_REAL_LOOPBACK");
  if (device == nullptr) GTEST_SKIP() << "needs the v4l2loopback module: run under scripts/test-loopback-vm";
  const cv::Mat picture =
      test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect, test::TestCascade().get());
  const std::vector<uchar> expected = reference::Yuyv(picture);
  constexpr size_t kFrames = 3;
  for (int session = 1; session <= 2; ++session) {
    std::string error;
    auto camera = OpenLoopbackCamera(device, picture.size(), &error);
    ASSERT_TRUE(camera) << "session " << session << ": " << error;
    ASSERT_TRUE(camera->Write(picture, 0, &error)) << error;
    const std::string path = test::ScratchPath("real-" + std::to_string(session) + ".yuyv");
    // Raw output keeps the bytes as the device delivered them, so they can be compared without
    // decoding; ffmpeg stops by itself after the frames asked for.
    const std::string command = "ffmpeg -hide_banner -loglevel error -f v4l2 -i " + std::string(device) +
                                " -frames:v " + std::to_string(kFrames) + " -c:v rawvideo -f rawvideo -y " + path;
    // ffmpeg has to run beside the writer, since it waits for frames that only the loop below
    // supplies. The async policy rules out a deferred start, with which wait_for would never
    // report ready.
    auto reader = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    // Frames at the camera's pace until the reader has what it wants.
    bool written = true;
    // The wait also sets the pace: each round lasts one frame's time unless ffmpeg ends sooner.
    // The limit of 60000 ms of frame time keeps a reader that never finishes from holding the loop
    // for good.
    for (int64_t ms = 0; written && ms < 60000 &&
                         reader.wait_for(std::chrono::milliseconds(1000 / kVirtualCameraRate)) != std::future_status::ready;) {
      written = camera->Write(picture, ms += 1000 / kVirtualCameraRate, &error);
    }
    EXPECT_TRUE(written) << "session " << session << ": " << error;
    // ffmpeg's exit status comes first, because without a successful run the file would say
    // nothing about the writer.
    ASSERT_EQ(0, reader.get()) << "session " << session;
    // The pace a reader is told.
    V4l2Device asked = V4l2Device::OpenToAsk(device);
    // Asked while the writer still has the device open, as a reader would find it.
    v4l2_streamparm pace {};
    ASSERT_TRUE(asked.CaptureParameters(&pace)) << "session " << session;
    EXPECT_EQ(1u, pace.parm.capture.timeperframe.numerator);
    EXPECT_EQ(static_cast<uint32_t>(kVirtualCameraRate), pace.parm.capture.timeperframe.denominator);
    asked.Close();
    const std::string text = test::FileBytes(path);
    const std::vector<uchar> got(text.begin(), text.end());
    ASSERT_EQ(kFrames * expected.size(), got.size()) << "session " << session;
    // Only the last of the three frames is compared; for the earlier ones the size check above has
    // to do.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - expected.size()))
        << "session " << session << ": the last frame read is not the picture in YUYV";
    EXPECT_TRUE(camera->Finish(&error)) << error;
  }
}

// Each refusal must name the device and give its reason, and leave no descriptor open behind the
// null result.
TEST(LoopbackCamera, ADeviceItCannotUseIsNamedWithTheReasonAndClosed) {
  struct Case {
    const char* name;
    void (*set)(FakeDevice&);
    cv::Size size;
    const char* error;
    // 0 where the device was never opened: it is missing, or the picture is turned down first. 1
    // where it opened and then proved unusable.
    int closes;
  };
  // One column rounds down to an even width of 0, so 1x48 leaves nothing to write and is refused
  // before the device is touched.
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
    // The fault is set before the fake is put in use, so the very first call meets it.
    c.set(fake);
    UsingDevice using_(fake);
    std::string error;
    EXPECT_FALSE(OpenLoopbackCamera("/dev/video7", c.size, &error, kFakeCalls)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    EXPECT_EQ(c.closes, fake.closes) << c.name;
  }

  FakeDevice fake;
  // The fake takes 100 bytes fewer than it is given. A 64x48 frame in YUYV is 64 * 48 * 2 = 6144
  // bytes, so 6044 are taken.
  fake.shortBy = 100;
  UsingDevice using_(fake);
  std::string error;
  auto camera = OpenLoopbackCamera("/dev/video7", {64, 48}, &error, kFakeCalls);
  ASSERT_TRUE(camera) << error;
  // Part of a frame counts as a failure: sending the rest in a second write would start a new
  // frame on the device.
  EXPECT_FALSE(camera->Write(StructuredPicture(64, 48), 0, &error));
  EXPECT_EQ("/dev/video7: the device took 6044 of 6144 bytes", error);
}

}  // namespace
}  // namespace plix
