// A video file decoded whole through FFmpeg, for checking what was written.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace plix::test {

struct DecodedVideo {
  std::vector<cv::Mat> frames;  // BGR, in presentation order
  std::vector<double> ms;       // each frame's timestamp in milliseconds
  std::string error;            // empty when the whole file decoded
};

// Decodes the first video stream of path; stops at the first error, keeping what came before.
DecodedVideo DecodeVideo(const std::string& path);

}  // namespace plix::test
