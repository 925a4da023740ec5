#include "detect/haar_scan.hpp"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "detect/haar_scan_avx2.hpp"
#include "detect/scan_levels.hpp"
#include "base/cpu.hpp"

namespace plix {

namespace {

// Columns past the widest integral row that the vector path may read: eight
// lanes, twice over in a split integral.
constexpr int kRowSlack = 16;
// What the workers' pictures and integrals may take together, beyond one worker's.
constexpr size_t kScratchBytes = 128 << 20;

// The corners of a rectangle in an integral of the given row step, in the
// order they are summed. In a split integral (see SplitColumns) the even
// columns come first in each row and the odd ones from its middle on.
void Corners(const cv::Rect& r, int rowStep, bool split, int32_t* corner) {
  auto column = [&](int x) { return split ? (x >> 1) + (x & 1) * (rowStep / 2) : x; };
  corner[0] = column(r.x) + rowStep * r.y;
  corner[1] = column(r.x + r.width) + rowStep * r.y;
  corner[2] = column(r.x) + rowStep * (r.y + r.height);
  corner[3] = column(r.x + r.width) + rowStep * (r.y + r.height);
}

// Splits each row of an integral into its even and its odd columns, so that
// windows two apart read their values at neighbouring addresses. A window's
// offsets then hold in the split integral too, from column x / 2 of its row.
void SplitColumns(int32_t* integral, cv::Size size, int rowStep, std::vector<int32_t>& row) {
  row.resize(size.width);
  for (int y = 0; y < size.height; ++y) {
    int32_t* p = integral + static_cast<size_t>(y) * rowStep;
    std::copy(p, p + size.width, row.begin());
    for (int x = 0; x < size.width; ++x) p[(x >> 1) + (x & 1) * (rowStep / 2)] = row[x];
  }
}

// The plain scan of one level, window after window as the library runs it.
void ScanPortable(const LevelIntegrals& s, const ScanLevel& level, int rowStep, std::vector<int32_t>* accepted) {
  for (int y = 0; y < level.windows.height; y += level.step) {
    for (int x = 0; x < level.windows.width; x += level.step) {
      const int at = y * rowStep + x;
      const int verdict = Verdict(s, at);
      if (verdict > 0) accepted->push_back(at);
      if (verdict == 0) x += level.step;
    }
  }
}

}  // namespace

const char* ScanPathName() { return CpuHas(InstructionSet::kAvx2) ? "avx2" : "portable"; }

// Everything one call needs besides the cascade; kept between calls.
struct HaarScanner::Scratch {
  // Buffers of one worker, sized for the largest level.
  struct Worker {
    std::vector<uchar> picture;
    std::vector<int32_t> sum, squares;
    std::vector<int32_t> row;
  };
  int rowStep = 0;  // of the integrals the stumps below are laid out for
  std::vector<HaarStump> stumps, splitStumps;
  std::vector<Worker> workers;
  std::vector<std::vector<int32_t>> accepted;  // window offsets accepted on each level
};

HaarScanner::HaarScanner(const CascadeData& data) : window_(data.window) {
  std::vector<float> leaves;  // two per stump
  for (const CascadeData::Stage& s : data.stages) {
    stages_.push_back(HaarStage{static_cast<int>(stumps_.size()), s.treeCount, s.threshold, 0, false, 0});
    for (int t = s.firstTree; t < s.firstTree + s.treeCount; ++t) {
      const CascadeData::Tree& tree = data.trees[t];
      const CascadeData::Node& node = data.nodes[tree.firstNode];
      const CascadeData::Feature& feature = data.features[node.feature];
      HaarStump stump{};
      for (int r = 0; r < 3; ++r) stump.weight[r] = feature.rects[r].weight;
      stump.threshold = node.threshold;
      stump.left = data.leaves[tree.firstLeaf];
      stump.right = data.leaves[tree.firstLeaf + 1];
      stumps_.push_back(stump);
      features_.push_back(feature);
      leaves.push_back(stump.left);
      leaves.push_back(stump.right);
    }
  }
  for (HaarStage& stage : stages_) fixedPoint_ = fixedPoint_ && FixedPointSums(leaves, &stage, stumps_.data());
  // With exact sums the order of a stage's stumps does not matter: the vector
  // path takes those of three rectangles first and then runs two loops
  // without a test per stump.
  if (!fixedPoint_) return;
  for (HaarStage& stage : stages_) {
    std::vector<std::pair<HaarStump, CascadeData::Feature>> both;
    for (int k = stage.first; k < stage.first + stage.count; ++k) both.emplace_back(stumps_[k], features_[k]);
    const auto three =
        std::stable_partition(both.begin(), both.end(), [](const auto& b) { return b.first.weight[2] != 0.0f; });
    stage.threeRects = static_cast<int>(three - both.begin());
    for (int k = 0; k < stage.count; ++k) std::tie(stumps_[stage.first + k], features_[stage.first + k]) = both[k];
  }
}

HaarScanner::~HaarScanner() = default;

std::unique_ptr<HaarScanner::Scratch> HaarScanner::TakeScratch() const {
  std::lock_guard<std::mutex> lock(poolMutex_);
  if (pool_.empty()) return std::make_unique<Scratch>();
  std::unique_ptr<Scratch> s = std::move(pool_.back());
  pool_.pop_back();
  return s;
}

void HaarScanner::ReturnScratch(std::unique_ptr<Scratch> scratch) const {
  // Buffers of a very large picture are not kept for pictures to come.
  constexpr size_t kLargestKept = size_t{1} << 21;  // values of one integral: a 4K frame's
  if (!scratch->workers.empty() && scratch->workers[0].sum.capacity() > kLargestKept) return;
  std::lock_guard<std::mutex> lock(poolMutex_);
  pool_.push_back(std::move(scratch));
}

std::vector<cv::Rect> HaarScanner::Candidates(const cv::Mat& grey, int threads) const {
  CV_Assert(grey.type() == CV_8UC1 && threads >= 1);
  const std::vector<ScanLevel> levels = ScanLevels(grey.size(), window_);
  std::vector<cv::Rect> found;
  if (levels.empty()) return found;

  std::unique_ptr<Scratch> scratch = TakeScratch();
  Scratch& s = *scratch;
  // Every level's integrals share one row step, with slack for the vector
  // path's reads past a row's end; the stumps are laid out for it once.
  const cv::Size largest = levels[0].size;
  const int rowStep = (largest.width + 1 + kRowSlack + 7) / 8 * 8;
  if (s.rowStep != rowStep) {
    s.rowStep = rowStep;
    s.stumps = stumps_;
    s.splitStumps = stumps_;
    for (size_t i = 0; i < stumps_.size(); ++i) {
      for (int r = 0; r < 3; ++r) {
        const CascadeData::Rect& q = features_[i].rects[r];
        const cv::Rect rect(q.x, q.y, q.width, q.height);
        Corners(rect, rowStep, false, s.stumps[i].corner[r]);
        Corners(rect, rowStep, true, s.splitStumps[i].corner[r]);
      }
    }
  }
  // Each worker holds scratch for the largest level: on a big picture fewer
  // workers share the levels, so that the scratch stays within its budget.
  const size_t workerBytes = static_cast<size_t>(largest.area()) + 2 * sizeof(int32_t) * (largest.height + 1) * rowStep;
  const int affordable = static_cast<int>(std::max<size_t>(1, kScratchBytes / workerBytes));
  const int workers = std::min({threads, static_cast<int>(levels.size()), affordable});
  s.workers.resize(workers);
  for (Scratch::Worker& w : s.workers) {
    w.picture.resize(static_cast<size_t>(largest.area()));
    w.sum.resize(static_cast<size_t>(largest.height + 1) * rowStep);
    w.squares.resize(w.sum.size());
  }
  s.accepted.resize(levels.size());
  for (std::vector<int32_t>& a : s.accepted) a.clear();

  const bool vector = fixedPoint_ && CpuHas(InstructionSet::kAvx2);
  LevelIntegrals scan, splitScan;
  scan.stumps = s.stumps.data();
  splitScan.stumps = s.splitStumps.data();
  const cv::Rect norm(1, 1, window_.width - 2, window_.height - 2);
  Corners(norm, rowStep, false, scan.norm);
  Corners(norm, rowStep, true, splitScan.norm);
  scan.stages = splitScan.stages = &stages_;
  scan.area = splitScan.area = norm.area();

  // Workers take levels, largest first, until none is left.
  std::atomic<int> next(0);
  auto work = [&](Scratch::Worker& w) {
    for (int i = next++; i < static_cast<int>(levels.size()); i = next++) {
      const ScanLevel& level = levels[i];
      if (level.windows.area() == 0) continue;
      cv::Mat picture(level.size, CV_8UC1, w.picture.data());
      cv::resize(grey, picture, level.size, 0, 0, cv::INTER_LINEAR_EXACT);
      const cv::Size integral(level.size.width + 1, level.size.height + 1);
      cv::Mat sum(integral, CV_32SC1, w.sum.data(), rowStep * sizeof(int32_t));
      cv::Mat squares(integral, CV_32SC1, w.squares.data(), rowStep * sizeof(int32_t));
      cv::integral(picture, sum, squares, CV_32S, CV_32S);
      // The vector path reads windows two apart from split integrals.
      const bool split = vector && level.step == 2;
      if (split) {
        SplitColumns(w.sum.data(), integral, rowStep, w.row);
        SplitColumns(w.squares.data(), integral, rowStep, w.row);
      }
      LevelIntegrals at = split ? splitScan : scan;
      at.sum = w.sum.data();
      at.squares = w.squares.data();
#if defined(__x86_64__)
      if (vector) {
        ScanLevelAvx2(at, level, rowStep, &s.accepted[i]);
        continue;
      }
#endif
      ScanPortable(at, level, rowStep, &s.accepted[i]);
    }
  };
  if (workers == 1) {
    work(s.workers[0]);
  } else {
    cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range& r) {
      for (int k = r.start; k < r.end; ++k) work(s.workers[k]);
    }, workers);
  }

  for (size_t i = 0; i < levels.size(); ++i) {
    const ScanLevel& level = levels[i];
    for (const int32_t at : s.accepted[i]) {
      const int x = at % rowStep, y = at / rowStep;
      found.emplace_back(cvRound(x * level.scale), cvRound(y * level.scale), level.face.width, level.face.height);
    }
  }
  ReturnScratch(std::move(scratch));
  return found;
}

}  // namespace plix
