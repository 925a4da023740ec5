// Frame buffers handed out again once nothing else holds them, so that a
// stream of frames of one size allocates its big buffers once.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// The buffers it made, each free again once every other holder let go of it.
// One thread at a time takes from a pool; the holders may let go on any thread.
class FramePool {
 public:
  // Bytes readable after the last pixel of every frame it hands out (a row of
  // them), so that kernels may load a 3-byte pixel as four bytes anywhere.
  static constexpr size_t kSpareBytes = 1;

  // Frames of more bytes are not kept: their work costs far more than mapping
  // a buffer afresh, and at that size memory runs out first. 4096 x 4096 is kept.
  static constexpr size_t kLargestKept = size_t{64} << 20;

  // A continuous frame that nothing else holds, its pixels as they were left:
  // a free buffer of that size and type, else a new one. Free buffers of other
  // sizes are let go. Empty for an empty size.
  cv::Mat Take(int rows, int cols, int type);

  // The buffers it holds, free or not.
  size_t size() const { return kept_.size(); }

 private:
  std::vector<cv::Mat> kept_;
};

}  // namespace plix
