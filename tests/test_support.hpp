// Pictures and comparisons shared by the test suites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include "detect/cascade.hpp"

namespace plix::test {

// A deterministic BGR picture with gradients, sharp edges, saturated colours
// and seeded noise, so that a one-pixel shift or a rounding slip shows.
cv::Mat StructuredPicture(int width, int height, unsigned seed = 1);

// A picture whose every pixel spells its own row and column (each below 4096),
// so that after a remapping each pixel tells where its colour came from.
cv::Mat CoordinatePicture(int width, int height);

// The pixel (x: column, y: row) whose colour a CoordinatePicture pixel now holds.
cv::Point SourceOf(const cv::Mat& frame, int row, int col);

// A region of a larger buffer: `pad` extra bytes after every row (filled with
// a sentinel) and a sentinel row above and below. Holds a copy of picture.
struct PaddedFrame {
  PaddedFrame(const cv::Mat& picture, int pad);
  cv::Mat buffer;  // the whole allocation
  cv::Mat view;    // the frame inside it
  // True when every byte outside the view's pixels still holds the sentinel.
  bool SentinelIntact() const;
};

// Byte-for-byte equality of two frames' pixels, with the first differing pixel named.
::testing::AssertionResult SamePixels(const cv::Mat& expected, const cv::Mat& actual);

// Path of a file under tests/data.
std::string DataPath(const std::string& name);

// A picture of tests/data as 8-bit BGR.
cv::Mat DataPicture(const std::string& name);

// The frontal-face cascade the build installs as plix.dat; a failure to load it fails the test.
std::unique_ptr<Cascade> TestCascade();

// What one tick of the live view draws from picture: faces circled, then the effect.
cv::Mat TickResult(const cv::Mat& picture, int effect, const Cascade* cascade = nullptr);

// Path of name in a scratch folder of this test process, made on first use and
// removed at exit, so that tests running side by side never share a file.
std::string ScratchPath(const std::string& name = "");

// A FIFO that nobody writes to and a Unix socket that nobody listens on, made
// once in the scratch folder: readers must refuse them without waiting.
struct SpecialFile {
  const char* kind;  // "a FIFO", "a socket"
  std::string path;
};
const std::vector<SpecialFile>& SpecialFiles();

}  // namespace plix::test
