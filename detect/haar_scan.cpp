#include "detect/haar_scan.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "base/cpu.hpp"
#include "detect/haar_scan_avx2.hpp"
#include "detect/scan_levels.hpp"

namespace plix {

namespace {

// Columns past the widest integral row that the vector path may read: eight
// lanes, twice over in a split integral.
constexpr int kRowSlack = 16;

// Integral values per cache line, to which the integrals and their rows are aligned.
constexpr int kLineValues = 16;

// The offset of point (x, y) in an integral of the given row step. In a split
// integral (see SplitColumns) the even columns come first in each row and the
// odd ones from its middle on.
int32_t Offset(int x, int y, int rowStep, bool split) {
  return (split ? (x >> 1) + (x & 1) * (rowStep / 2) : x) + rowStep * y;
}

// The corners of a rectangle in an integral, in the order they are summed.
void Corners(const cv::Rect& r, int rowStep, bool split, int32_t* corner) {
  corner[0] = Offset(r.x, r.y, rowStep, split);
  corner[1] = Offset(r.x + r.width, r.y, rowStep, split);
  corner[2] = Offset(r.x, r.y + r.height, rowStep, split);
  corner[3] = Offset(r.x + r.width, r.y + r.height, rowStep, split);
}

// A stump's corners and distinct points laid out for an integral.
void LayOut(const CascadeData::Feature& feature, int rowStep, bool split, HaarStump* stump) {
  for (int r = 0; r < 3; ++r) {
    const CascadeData::Rect& q = feature.rects[r];
    Corners(cv::Rect(q.x, q.y, q.width, q.height), rowStep, split, stump->corner[r]);
  }
  cv::Point points[kMostPoints];
  const StumpKind kind = KindOf(feature, points);
  const bool checker = kind == StumpKind::kChecker || kind == StumpKind::kCheckerNegated;
  const int count = kind == StumpKind::kEdge ? 6 : checker ? 9 : 0;
  for (int k = 0; k < count; ++k) stump->point[k] = Offset(points[k].x, points[k].y, rowStep, split);
}

// Moves each of a stump's reads for a group of eight windows whose first
// column is `parity` times eight past a cache line's start to the copy of the
// integral eight values further on (copyAt values after it) wherever its
// eight values would otherwise straddle two cache lines.
void AlignReads(int parity, int32_t copyAt, HaarStump* stump) {
  auto align = [&](int32_t& at) {
    if ((parity * 8 + at) % kLineValues > kLineValues / 2) at += copyAt + 8;
  };
  for (auto& corners : stump->corner) std::for_each(std::begin(corners), std::end(corners), align);
  std::for_each(std::begin(stump->point), std::end(stump->point), align);
}

// Splits each row of an integral into its even and its odd columns, so that
// windows two apart read their values at neighbouring addresses. A window's
// offsets then hold in the split integral too, from column x / 2 of its row.
// Each split row also goes to `copy` values further on, unless copy is 0.
void SplitColumns(int32_t* integral, cv::Size size, int rowStep, int32_t copy, std::vector<int32_t>& row) {
  row.resize(size.width);
  const int half = rowStep / 2, evens = (size.width + 1) / 2, odds = size.width / 2;
  for (int y = 0; y < size.height; ++y) {
    int32_t* p = integral + static_cast<size_t>(y) * rowStep;
    const int32_t* from = row.data();
    std::copy(p, p + size.width, row.begin());
    // Two plain loops rather than one with a choice per column: the compiler makes them vector loops.
    for (int x = 0; x < evens; ++x) p[x] = from[2 * x];
    for (int x = 0; x < odds; ++x) p[half + x] = from[2 * x + 1];
    if (copy != 0) std::copy_n(p, rowStep, p + copy);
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

// A buffer that grows and is never cleared: what it holds is written before
// it is read. It starts at a cache line.
template <typename T>
class Uninitialised {
 public:
  T* Get(size_t count) {
    constexpr size_t kLine = 64;
    if (count > size_) {
      data_.reset(new T[count + kLine / sizeof(T)]);
      size_ = count;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(data_.get());
    return reinterpret_cast<T*>((at + kLine - 1) / kLine * kLine);
  }
  size_t size() const { return size_; }
  void Release() {
    data_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

// Everything one call needs besides the cascade; kept between calls.
struct HaarScanner::Scratch {
  // A worker's integrals of one band of rows, with a row for splitting them.
  struct Worker {
    Uninitialised<int32_t> sum, squares;
    std::vector<int32_t> row;
  };
  int rowStep = 0;      // of the integrals the stumps below are laid out for
  int32_t copyAt = 0;   // where the shifted copy of a band's integral starts
  std::vector<HaarStump> stumps;
  std::vector<HaarStump> aligned[2][2];  // the vector path's, for plain and split integrals and each parity
  Uninitialised<uchar> pictures;  // every level's picture, one after another
  std::vector<Worker> workers;
  std::vector<std::vector<int32_t>> accepted;  // window offsets accepted in each band
};

HaarScanner::HaarScanner(const CascadeData& data) : window_(data.window) {
  std::vector<float> leaves;  // two per stump
  for (const CascadeData::Stage& s : data.stages) {
    stages_.push_back(HaarStage{static_cast<int>(stumps_.size()), s.treeCount, s.threshold, 0, false, {}});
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
  // path takes them grouped by kind and runs one loop per kind without a test per stump.
  if (!fixedPoint_) return;
  for (HaarStage& stage : stages_) {
    std::vector<std::tuple<StumpKind, HaarStump, CascadeData::Feature>> all;
    for (int k = stage.first; k < stage.first + stage.count; ++k) {
      cv::Point points[kMostPoints];
      all.emplace_back(KindOf(features_[k], points), stumps_[k], features_[k]);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::fill(std::begin(stage.kindEnd), std::end(stage.kindEnd), 0);
    for (int k = 0; k < stage.count; ++k) {
      const StumpKind kind = std::get<0>(all[k]);
      for (int later = static_cast<int>(kind); later < kStumpKinds; ++later) stage.kindEnd[later] = k + 1;
      std::tie(std::ignore, stumps_[stage.first + k], features_[stage.first + k]) = all[k];
    }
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
  // Nothing of a very large picture is kept for pictures to come, where it
  // would add to what the caller needs next.
  constexpr size_t kLargestKept = size_t{32} << 20;  // bytes of levels' pictures: a 12 MP photo's
  if (scratch->pictures.size() > kLargestKept) {
    scratch->pictures.Release();
    scratch->workers.clear();
  }
  std::lock_guard<std::mutex> lock(poolMutex_);
  pool_.push_back(std::move(scratch));
}

namespace {

// Rows of windows in each band: a few bands per worker on the largest level,
// a band's integral never much taller than the rows it serves and never huge.
// The vector path keeps three integrals of a band (the sums, their copy and
// the squares) where the plain one keeps two: its bands are shorter, so that
// a worker holds about as much.
int BandRows(const ScanLevel& largest, int threads, int windowRows, bool vector) {
  constexpr int kFewest = 32, kMost = 256, kBandsPerWorker = 3;
  const int bands = kBandsPerWorker * threads;
  const int rows = std::min(kMost, (largest.windows.height + bands - 1) / bands);
  const int integralRows = rows + windowRows;
  return std::max(kFewest, vector ? 2 * integralRows / 3 - windowRows : rows);
}

// A band of rows of windows of one level, y0 <= y < y1.
struct Band {
  int level, y0, y1;
};

}  // namespace

std::vector<cv::Rect> HaarScanner::Candidates(const cv::Mat& grey, int threads, int bandRows) const {
  CV_Assert(grey.type() == CV_8UC1 && threads >= 1 && bandRows >= 0);
  const std::vector<ScanLevel> levels = ScanLevels(grey.size(), window_);
  std::vector<cv::Rect> found;
  if (levels.empty()) return found;
  const bool vector = fixedPoint_ && CpuHas(InstructionSet::kAvx2);
  if (bandRows == 0) bandRows = BandRows(levels[0], threads, window_.height, vector);

  std::unique_ptr<Scratch> scratch = TakeScratch();
  Scratch& s = *scratch;
  // Each level's picture has its place in one buffer; each band is a whole
  // number of steps high. Bands of the smallest levels come first, so that
  // the largest levels' pictures are ready by the time their bands are taken.
  std::vector<size_t> pictureAt(levels.size() + 1, 0);
  std::vector<Band> bands;
  std::vector<int> firstBand(levels.size(), 0);  // of each level; its bands follow in order
  for (size_t i = 0; i < levels.size(); ++i) {
    pictureAt[i + 1] = pictureAt[i] + static_cast<size_t>(levels[i].size.area());
  }
  for (int i = static_cast<int>(levels.size()) - 1; i >= 0; --i) {
    const ScanLevel& level = levels[i];
    firstBand[i] = static_cast<int>(bands.size());
    if (level.windows.area() == 0) continue;
    const int height = (bandRows + level.step - 1) / level.step * level.step;
    for (int y = 0; y < level.windows.height; y += height) {
      bands.push_back(Band{i, y, std::min(level.windows.height, y + height)});
    }
  }
  // Every band's integrals share one row step, with slack for the vector
  // path's reads past a row's end, a whole number of cache lines even in a
  // split integral's halves. The vector path also reads the sums from a copy
  // eight values further on, copyAt values after the band's (see AlignReads).
  // The stumps are laid out for both once.
  constexpr int kRowAlign = 2 * kLineValues;
  const int rowStep = (levels[0].size.width + 1 + kRowSlack + kRowAlign - 1) / kRowAlign * kRowAlign;
  int tallest = 0;  // values of the tallest band's integral
  for (const Band& band : bands) tallest = std::max(tallest, (band.y1 - band.y0 + window_.height) * rowStep);
  const int32_t copyAt = (tallest + kRowSlack + kLineValues - 1) / kLineValues * kLineValues;
  if (s.rowStep != rowStep || s.copyAt != copyAt) {
    s.rowStep = rowStep;
    s.copyAt = copyAt;
    s.stumps = stumps_;
    for (size_t i = 0; i < stumps_.size(); ++i) LayOut(features_[i], rowStep, false, &s.stumps[i]);
    for (int split = 0; split < 2; ++split) {
      for (int parity = 0; parity < 2; ++parity) {
        std::vector<HaarStump>& a = s.aligned[split][parity];
        a = stumps_;
        for (size_t i = 0; i < stumps_.size(); ++i) {
          LayOut(features_[i], rowStep, split != 0, &a[i]);
          AlignReads(parity, copyAt, &a[i]);
        }
      }
    }
  }
  uchar* pictures = s.pictures.Get(pictureAt.back());
  s.accepted.resize(bands.size());
  for (std::vector<int32_t>& a : s.accepted) a.clear();
  const int workers = std::max(1, std::min<int>(threads, static_cast<int>(bands.size())));
  if (static_cast<int>(s.workers.size()) < workers) s.workers.resize(workers);

  LevelIntegrals scan, splitScan;
  scan.stumps = splitScan.stumps = s.stumps.data();
  for (int parity = 0; parity < 2; ++parity) {
    scan.aligned[parity] = s.aligned[0][parity].data();
    splitScan.aligned[parity] = s.aligned[1][parity].data();
  }
  const cv::Rect norm(1, 1, window_.width - 2, window_.height - 2);
  Corners(norm, rowStep, false, scan.norm);
  Corners(norm, rowStep, true, splitScan.norm);
  scan.stages = splitScan.stages = &stages_;
  scan.area = splitScan.area = norm.area();

  // Workers first resize the levels, largest first, then take bands until
  // none is left; a band whose level is still being resized waits for it.
  std::atomic<int> nextLevel(0), nextBand(0);
  std::vector<char> ready(levels.size(), 0);
  std::mutex readyMutex;
  std::condition_variable readyChanged;
  auto picture = [&](int i) { return cv::Mat(levels[i].size, CV_8UC1, pictures + pictureAt[i]); };
  auto work = [&](Scratch::Worker& w) {
    for (int i = nextLevel++; i < static_cast<int>(levels.size()); i = nextLevel++) {
      cv::Mat level = picture(i);
      cv::resize(grey, level, levels[i].size, 0, 0, cv::INTER_LINEAR_EXACT);
      std::lock_guard<std::mutex> lock(readyMutex);
      ready[i] = 1;
      readyChanged.notify_all();
    }
    for (int b = nextBand++; b < static_cast<int>(bands.size()); b = nextBand++) {
      const Band& band = bands[b];
      ScanLevel level = levels[band.level];
      {
        std::unique_lock<std::mutex> lock(readyMutex);
        readyChanged.wait(lock, [&] { return ready[band.level] != 0; });
      }
      // The band's own integrals start at its first row: a rectangle's sum is
      // the same difference of corners, wrapping alike, as in the level's.
      const int rows = band.y1 - 1 + window_.height - band.y0;
      const cv::Mat part = picture(band.level).rowRange(band.y0, band.y0 + rows);
      const cv::Size integral(level.size.width + 1, rows + 1);
      const size_t values = static_cast<size_t>(integral.height) * rowStep;
      const size_t held = vector ? copyAt + 8 + values + kRowSlack : values;
      cv::Mat sum(integral, CV_32SC1, w.sum.Get(held), rowStep * sizeof(int32_t));
      cv::Mat squares(integral, CV_32SC1, w.squares.Get(values), rowStep * sizeof(int32_t));
      cv::integral(part, sum, squares, CV_32S, CV_32S);
      // The vector path reads windows two apart from split integrals.
      const bool split = vector && level.step == 2;
      if (split) {
        SplitColumns(sum.ptr<int32_t>(), integral, rowStep, copyAt + 8, w.row);
        SplitColumns(squares.ptr<int32_t>(), integral, rowStep, 0, w.row);
      } else if (vector) {
        std::copy_n(sum.ptr<int32_t>(), values, sum.ptr<int32_t>() + copyAt + 8);
      }
      LevelIntegrals at = split ? splitScan : scan;
      at.sum = sum.ptr<int32_t>();
      at.squares = squares.ptr<int32_t>();
      level.windows.height = band.y1 - band.y0;
      std::vector<int32_t>& accepted = s.accepted[b];
#if defined(__x86_64__)
      if (vector) {
        ScanLevelAvx2(at, level, rowStep, &accepted);
      } else
#endif
      {
        ScanPortable(at, level, rowStep, &accepted);
      }
      for (int32_t& offset : accepted) offset += band.y0 * rowStep;
    }
  };
  if (workers == 1) {
    work(s.workers[0]);
  } else {
    cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range& r) {
      for (int k = r.start; k < r.end; ++k) work(s.workers[k]);
    }, workers);
  }

  // Level by level, band by band: the order does not depend on the threads.
  for (size_t i = 0; i < levels.size(); ++i) {
    const ScanLevel& level = levels[i];
    const int end = i == 0 ? static_cast<int>(bands.size()) : firstBand[i - 1];
    for (int b = firstBand[i]; b < end; ++b) {
      for (const int32_t at : s.accepted[b]) {
        const int x = at % rowStep, y = at / rowStep;
        found.emplace_back(cvRound(x * level.scale), cvRound(y * level.scale), level.face.width, level.face.height);
      }
    }
  }
  ReturnScratch(std::move(scratch));
  return found;
}

}  // namespace plix
