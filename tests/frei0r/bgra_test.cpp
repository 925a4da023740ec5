// The plugins' packing between BGRA and BGR, and their negative, against plain
// loops over every byte, on each instruction set they have a path for.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "frei0r/bgra.hpp"
#include "tests/support/instruction_sets.hpp"

namespace plix {
namespace {

// Counts below, at and beyond the eight-pixel steps and their margins, and a VGA frame.
constexpr size_t kCounts[] = {0, 1, 7, 8, 10, 11, 12, 18, 19, 20, 27, 33, 640 * 480};
// Bytes after the pixels that must keep their value.
constexpr size_t kSpare = 40;
constexpr uint8_t kSentinel = 0xA5;

std::vector<uint8_t> Noise(size_t bytes, int seed) {
  std::vector<uint8_t> noise(bytes + kSpare, kSentinel);
  if (bytes > 0) {
    cv::Mat view(1, static_cast<int>(bytes), CV_8UC1, noise.data());
    cv::RNG(seed).fill(view, cv::RNG::UNIFORM, 0, 256);
  }
  return noise;
}

class Bgra : public test::OnEachInstructionSet {};

TEST_P(Bgra, PackingBothWaysAndTheNegativeMatchPlainLoops) {
  for (const size_t n : kCounts) {
    const std::vector<uint8_t> bgra = Noise(4 * n, 1), bgr = Noise(3 * n, 2);
    std::vector<uint8_t> packed(3 * n + kSpare, kSentinel), expectedPacked = packed;
    std::vector<uint8_t> widened(4 * n + kSpare, kSentinel), expectedWidened = widened;
    std::vector<uint8_t> negative(4 * n + kSpare, kSentinel), expectedNegative = negative;
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        expectedPacked[3 * i + c] = bgra[4 * i + c];
        expectedWidened[4 * i + c] = bgr[3 * i + c];
        expectedNegative[4 * i + c] = static_cast<uint8_t>(255 - bgra[4 * i + c]);
      }
      expectedWidened[4 * i + 3] = expectedNegative[4 * i + 3] = bgra[4 * i + 3];
    }
    BgraToBgr(bgra.data(), packed.data(), n);
    BgrToBgra(bgr.data(), bgra.data(), widened.data(), n);
    InvertBgra(bgra.data(), negative.data(), n);
    EXPECT_EQ(expectedPacked, packed) << n << " pixels";
    EXPECT_EQ(expectedWidened, widened) << n << " pixels";
    EXPECT_EQ(expectedNegative, negative) << n << " pixels";
    // In place, as a host may hand the same frame in and out.
    std::vector<uint8_t> frame = bgra;
    BgrToBgra(bgr.data(), frame.data(), frame.data(), n);
    EXPECT_EQ(expectedWidened, frame) << n << " pixels, alpha from the frame itself";
    frame = bgra;
    InvertBgra(frame.data(), frame.data(), n);
    EXPECT_EQ(expectedNegative, frame) << n << " pixels, in place";
  }
}

// The plain loops, and eight pixels at a time with AVX2.
INSTANTIATE_TEST_SUITE_P(EveryPath, Bgra, ::testing::Values(InstructionSet::kSse2, InstructionSet::kAvx2),
                         test::InstructionSetParamName);

}  // namespace
}  // namespace plix
