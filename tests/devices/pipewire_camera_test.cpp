// The camera node, in a private PipeWire session (scripts/test-camera), as a reader sees it.
#include "devices/pipewire_camera.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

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
