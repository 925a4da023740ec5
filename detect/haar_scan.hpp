// The project's own detector for cascades of upright Haar stumps: the library's
// multi-scale scan for the marker's call, window for window, with the windows
// evaluated several at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "detect/cascade_file.hpp"

namespace plix {

// Whether this processor runs the eight-window vector path.
bool HasVectorScan();

class HaarScanner {
 public:
  // data must hold upright stumps only (CascadeData::UprightStumps).
  explicit HaarScanner(const CascadeData& data);
  ~HaarScanner();

  // Every window of an 8-bit grey picture that the library's scan with scale
  // step 1.1 and smallest face 30 x 30 accepts, as a rectangle of the picture,
  // neither grouped nor clipped, scale by scale (the order within a scale
  // depends on the path, never on the threads). threads >= 1; portable keeps
  // to the plain window loop. Safe to call from several threads at once.
  std::vector<cv::Rect> Candidates(const cv::Mat& grey, int threads, bool portable) const;

  // Whether the vector path can run this cascade (its stage sums are exact).
  bool VectorReady() const { return fixedPoint_; }

  struct Stump;
  struct Stage {
    int first, count;
    float threshold;
    // The vector path rejects when the sum of the chosen leaves' differences
    // from the right leaves, in fixed point, is below this; narrow when the
    // sum fits in 32 bits.
    int64_t fixedLimit;
    bool narrow;
  };
  struct Scratch;

 private:
  std::unique_ptr<Scratch> TakeScratch() const;
  void ReturnScratch(std::unique_ptr<Scratch> scratch) const;

  cv::Size window_;
  std::vector<CascadeData::Feature> features_;  // of each stump, in stump order
  std::vector<Stump> stumps_;                   // all but the corners, which depend on the row step
  std::vector<Stage> stages_;
  bool fixedPoint_ = true;

  // Buffers of finished calls, reused by the next ones so that a stream of
  // frames of one size allocates nothing.
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Scratch>> pool_;
};

}  // namespace plix
