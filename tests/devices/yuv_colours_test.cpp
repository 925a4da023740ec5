// The virtual camera's colour conversion against the literal reference, on
// each instruction set it has a path for.
#include <vector>

#include <gtest/gtest.h>

#include "devices/yuv_colours.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::StructuredPicture;

std::vector<uchar> Converted(void (*convert)(const cv::Mat&, uchar*), const cv::Mat& frame, size_t bytes) {
  std::vector<uchar> out(bytes + 1, 0xA5);
  convert(frame, out.data());
  EXPECT_EQ(0xA5, out.back()) << "wrote past the frame";
  out.pop_back();
  return out;
}

class VirtualCameraColours : public test::OnEachInstructionSet {};

TEST_P(VirtualCameraColours, YuyvAndI420EqualTheReferenceOnEveryShape) {
  // Widths below, at and beyond the 16- and 64-pixel vectors; rows with padding after them.
  const cv::Size sizes[] = {{2, 2}, {16, 2}, {18, 4}, {30, 6}, {34, 2}, {64, 2}, {130, 4}, {640, 480}};
  for (const cv::Size size : sizes) {
    for (const int pad : {0, 7}) {
      PaddedFrame padded(StructuredPicture(size.width, size.height, 3), pad);
      const cv::Mat& frame = padded.view;
      const size_t pixels = static_cast<size_t>(size.area());
      EXPECT_EQ(reference::Yuyv(frame), Converted(BgrToYuyv, frame, 2 * pixels)) << size << " pad " << pad;
      EXPECT_EQ(reference::I420(frame), Converted(BgrToI420, frame, pixels * 3 / 2)) << size << " pad " << pad;
    }
  }
  // The corners of the range: black and white give 16/128/128 and 235/128/128.
  for (const uchar value : {0, 255}) {
    const cv::Mat flat(2, 64, CV_8UC3, cv::Scalar::all(value));
    const uchar y = value ? 235 : 16;
    const std::vector<uchar> yuyv = Converted(BgrToYuyv, flat, 256);
    for (size_t i = 0; i < yuyv.size(); ++i) ASSERT_EQ(i % 2 ? 128 : y, yuyv[i]) << i;
  }
}

// The plain path, and 64 pixels at a time with AVX-512 VBMI.
INSTANTIATE_TEST_SUITE_P(EveryPath, VirtualCameraColours,
                         ::testing::Values(InstructionSet::kSse2, InstructionSet::kAvx512Vbmi),
                         test::InstructionSetParamName);

}  // namespace
}  // namespace plix
