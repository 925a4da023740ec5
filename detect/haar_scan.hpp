// The project's own detector for cascades of upright Haar stumps: the library's
// multi-scale scan for the marker's call, window for window. The levels come
// from scan_levels, a window's worth from stage_loop; this visits the windows
// in bands of rows that the workers share, one at a time or, where CpuHas
// allows AVX2 (base/cpu.hpp), eight neighbours at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "detect/cascade_file.hpp"
#include "detect/stage_loop.hpp"

namespace plix {

// The path scans take now, "avx2" or "portable" (for cascades whose stage sums
// are exact, see VectorReady), as the benchmarks report it.
const char* ScanPathName();

class HaarScanner {
 public:
  // data must hold upright stumps only (CascadeData::UprightStumps).
  explicit HaarScanner(const CascadeData& data);
  ~HaarScanner();

  // Every window of an 8-bit grey picture that the library's scan with scale
  // step 1.1 and smallest face 30 x 30 accepts, as a rectangle of the picture,
  // neither grouped nor clipped, scale by scale (the order within a scale
  // depends on the path, never on the threads). threads >= 1. Each level is
  // scanned in bands of about bandRows rows of windows (0: chosen for the
  // threads), which any number of workers share. Safe to call from several
  // threads at once.
  std::vector<cv::Rect> Candidates(const cv::Mat& grey, int threads, int bandRows = 0) const;

  // Whether the vector path can run this cascade (its stage sums are exact).
  bool VectorReady() const { return fixedPoint_; }

  struct Scratch;

 private:
  std::unique_ptr<Scratch> TakeScratch() const;
  void ReturnScratch(std::unique_ptr<Scratch> scratch) const;

  cv::Size window_;
  std::vector<CascadeData::Feature> features_;  // of each stump, in stump order
  std::vector<HaarStump> stumps_;               // all but the corners, which depend on the row step
  std::vector<HaarStage> stages_;
  bool fixedPoint_ = true;

  // Buffers of finished calls, reused by the next ones so that a stream of
  // frames of one size allocates nothing.
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Scratch>> pool_;
};

}  // namespace plix
