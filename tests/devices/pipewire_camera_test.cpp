// The camera node, in a private PipeWire session (scripts/test-camera), as a reader sees it.
#include "devices/pipewire_camera.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using test::StructuredPicture;

bool Eventually(bool (*condition)()) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool MirrorNodeListed() { return test::NodeListed(kVirtualCameraName); }

// What a reader of the node in format gets of picture, byte for byte: the YUV
// formats leave an odd last column and row out, the RGB ones pad rows to four bytes.
std::vector<uchar> NodeBytes(const std::string& format, const cv::Mat& picture) {
  const cv::Mat even = picture(cv::Rect(0, 0, picture.cols & ~1, picture.rows & ~1));
  if (format == "YUY2") return reference::Yuyv(even);
  const std::vector<uchar> i420 = reference::I420(even);
  if (format == "I420") return i420;
  if (format == "NV12") {
    // The Y plane, then U and V in pairs.
    const size_t luma = even.total(), quarter = luma / 4;
    std::vector<uchar> nv12(i420.begin(), i420.begin() + luma);
    for (size_t i = 0; i < quarter; ++i) {
      nv12.push_back(i420[luma + i]);
      nv12.push_back(i420[luma + quarter + i]);
    }
    return nv12;
  }
  const int bytes = format == "BGR" ? 3 : 4;
  const size_t stride = (picture.cols * bytes + 3) / 4 * 4;
  std::vector<uchar> out(stride * picture.rows, 0);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      uchar* pixel = &out[stride * y + bytes * x];
      for (int c = 0; c < 3; ++c) pixel[c] = picture.at<cv::Vec3b>(y, x)[c];
      if (bytes == 4) pixel[3] = 0xFF;
    }
  }
  return out;
}

// A file's bytes, to compare with frames.
std::vector<uchar> FrameFile(const std::string& path) {
  const std::string bytes = test::FileBytes(path);
  return std::vector<uchar>(bytes.begin(), bytes.end());
}

bool InSession() { return std::getenv("PLIX_TEST_CAMERA_DIR") != nullptr; }

TEST(PipeWireCamera, EachFormatReachesAReaderExactlyAtTheCamerasPaceAndTheNodeGoesWhenClosed) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  // An odd size: the YUV formats leave a column and a row out, BGR pads its rows.
  const cv::Mat picture = StructuredPicture(161, 121, 9);
  constexpr int kFrames = 10;
  for (const char* format : {"BGRA", "YUY2", "NV12", "I420", "BGRx", "BGR"}) {
    std::string error;
    auto camera = OpenPipeWireCamera(picture.size(), &error);
    ASSERT_TRUE(camera) << error;
    ASSERT_TRUE(MirrorNodeListed());
    // One frame only: the camera sends it again at its rate until the reader has enough.
    ASSERT_TRUE(camera->Write(picture, 0, &error)) << error;
    const std::string path = test::ScratchPath(std::string("node-") + format + ".raw");
    ASSERT_EQ(0, std::system(test::ReadVirtualCameraCommand(format, kFrames, path).c_str())) << format;
    const std::vector<uchar> expected = NodeBytes(format, picture);
    const std::vector<uchar> got = FrameFile(path);
    ASSERT_EQ(kFrames * expected.size(), got.size()) << format;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - expected.size())) << format;
    EXPECT_TRUE(camera->Finish(&error)) << error;
    EXPECT_TRUE(Eventually([] { return !MirrorNodeListed(); })) << format << ": the node is still there";
  }
}

// Starts a reader of frames of format from the mirror's node into the scratch file name.
std::future<int> StartReader(const std::string& format, int frames, const std::string& name) {
  const std::string command = test::ReadVirtualCameraCommand(format, frames, test::ScratchPath(name));
  return std::async(std::launch::async, [command] { return std::system(command.c_str()); });
}

TEST(PipeWireCamera, ANewSizeIsRenegotiatedWithTheReaderStayingLinked) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  const cv::Mat first = StructuredPicture(161, 121, 3), second = StructuredPicture(97, 51, 8);
  std::string error;
  auto camera = OpenPipeWireCamera(first.size(), &error);
  ASSERT_TRUE(camera) << error;
  ASSERT_TRUE(camera->Write(first, 0, &error)) << error;
  constexpr size_t kFrames = 45;
  std::future<int> reader = StartReader("BGRA", kFrames, "renegotiated.raw");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(camera->Write(second, 700, &error)) << error;
  ASSERT_EQ(0, reader.get());
  const std::vector<uchar> before = NodeBytes("BGRA", first), after = NodeBytes("BGRA", second);
  const std::vector<uchar> got = FrameFile(test::ScratchPath("renegotiated.raw"));
  // The frames of the first size, then those of the second, all to the one reader.
  size_t firstFrames = 0;
  while (firstFrames <= kFrames && firstFrames * before.size() + (kFrames - firstFrames) * after.size() != got.size()) {
    ++firstFrames;
  }
  ASSERT_LT(0u, firstFrames) << got.size() << " bytes";
  ASSERT_GT(kFrames, firstFrames) << "no frame of the new size";
  EXPECT_TRUE(std::equal(before.begin(), before.end(), got.begin()));
  EXPECT_TRUE(std::equal(after.begin(), after.end(), got.end() - after.size()));
  EXPECT_TRUE(camera->Finish(&error)) << error;
}

TEST(PipeWireCamera, TwoReadersAtOnceGetTheSameFrames) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  const cv::Mat picture = StructuredPicture(64, 48, 6);
  std::string error;
  auto camera = OpenPipeWireCamera(picture.size(), &error);
  ASSERT_TRUE(camera) << error;
  ASSERT_TRUE(camera->Write(picture, 0, &error)) << error;
  constexpr size_t kFrames = 20;
  std::vector<std::future<int>> readers;
  for (int i = 0; i < 2; ++i) readers.push_back(StartReader("BGRA", kFrames, "reader-" + std::to_string(i) + ".raw"));
  const std::vector<uchar> expected = NodeBytes("BGRA", picture);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, readers[i].get()) << "reader " << i;
    const std::vector<uchar> got = FrameFile(test::ScratchPath("reader-" + std::to_string(i) + ".raw"));
    ASSERT_EQ(kFrames * expected.size(), got.size()) << "reader " << i;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - expected.size())) << "reader " << i;
  }
  EXPECT_TRUE(camera->Finish(&error)) << error;
}

}  // namespace
}  // namespace plix
