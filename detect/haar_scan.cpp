#include "detect/haar_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace plix {

// A stump with its feature's rectangles as offsets from a window's top-left
// corner, in integrals of one row step: corner[r] holds the four corners of
// rectangle r in the order they are summed (+ - - +). For the vector path the
// leaves' difference left - right is also kept in fixed point: whole when the
// stage is narrow, else split in a high part and kLowBits low bits.
struct HaarScanner::Stump {
  int32_t corner[3][4];
  float weight[3];
  float threshold, left, right;
  int32_t difference, differenceHigh, differenceLow;
};

namespace {

constexpr double kScaleStep = 1.1;
constexpr int kSmallestFace = 30;
// Columns past the widest integral row that the vector path may read: eight
// lanes, twice over in a split integral.
constexpr int kRowSlack = 16;
// Low bits of the vector path's fixed-point leaves.
constexpr int kLowBits = 20;
// The vector path evaluates eight neighbouring windows with contiguous loads
// while at least this many of them are alive, then gathers the values of the
// survivors, which costs about three times as much per stage and window.
constexpr int kRowLanes = 3;

// One size of the multi-scale scan: the picture resized by 1 / scale, and the
// grid of window positions on it.
struct Level {
  float scale;
  cv::Size size;
  int step;          // between neighbouring windows, across and down
  cv::Size windows;  // positions x < windows.width, y < windows.height scanned
  cv::Size face;     // a window's size in the picture
};

// The library's list of scales: the window grows by 1.1 in double from the
// cascade's own size while it fits; sizes are then taken again from the scale
// in float, and those below the smallest face are dropped. When none is left,
// the scale whose window comes nearest the smallest face is used alone.
std::vector<Level> Levels(cv::Size picture, cv::Size window) {
  std::vector<Level> levels;
  if (picture.width < window.width || picture.height < window.height) return levels;
  std::vector<float> all;
  for (double factor = 1;; factor *= kScaleStep) {
    if (cvRound(window.width * factor) > picture.width || cvRound(window.height * factor) > picture.height) break;
    all.push_back(static_cast<float>(factor));
  }
  auto faceAt = [&](float scale) {
    return cv::Size(cvRound(window.width * scale), cvRound(window.height * scale));
  };
  auto add = [&](float scale) {
    Level l;
    l.scale = scale;
    l.size = cv::Size(cvRound(picture.width / scale), cvRound(picture.height / scale));
    l.step = scale >= 2 ? 1 : 2;
    l.windows = cv::Size(std::max(l.size.width + 1 - window.width, 0), std::max(l.size.height + 1 - window.height, 0));
    l.face = faceAt(scale);
    levels.push_back(l);
  };
  for (const float scale : all) {
    const cv::Size face = faceAt(scale);
    if (face.width > picture.width || face.height > picture.height) break;
    if (face.width < kSmallestFace || face.height < kSmallestFace) continue;
    add(scale);
  }
  if (levels.empty() && !all.empty()) {
    size_t nearest = 0;
    double best = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const cv::Size face = faceAt(all[i]);
      const double d = (kSmallestFace - face.width) * (kSmallestFace - face.width) +
                       (kSmallestFace - face.height) * (kSmallestFace - face.height);
      if (i == 0 || best > d) {
        best = d;
        nearest = i;
      }
    }
    add(all[nearest]);
  }
  // The library scans each level in as many bands of rows as the first level
  // has 32-column blocks, each band a whole number of steps high, rounded
  // down; the rows below the last band are never scanned.
  if (!levels.empty()) {
    const int bands = (levels[0].windows.width + 31) / 32;
    for (Level& l : levels) {
      const int band = std::max((l.windows.height / l.step + bands - 1) / std::max(bands, 1), 1) * l.step;
      l.windows.height = std::min(l.windows.height, bands * band);
    }
  }
  return levels;
}

// What one level's scan reads: its integrals and the cascade laid out for their row step.
struct LevelScan {
  const int32_t* sum;
  const int32_t* squares;
  const HaarScanner::Stump* stumps;
  const std::vector<HaarScanner::Stage>* stages;
  int32_t norm[4];  // corners of the variance rectangle
  double area;      // its area
};

// Windows waiting for one stage of the vector path, with their factors.
struct Waiting {
  std::vector<int32_t> at;
  std::vector<float> factors;
};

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
// windows two apart read their values at neighbouring addresses.
void SplitColumns(int32_t* integral, cv::Size size, int rowStep, std::vector<int32_t>& row) {
  row.resize(size.width);
  for (int y = 0; y < size.height; ++y) {
    int32_t* p = integral + static_cast<size_t>(y) * rowStep;
    std::copy(p, p + size.width, row.begin());
    for (int x = 0; x < size.width; ++x) p[(x >> 1) + (x & 1) * (rowStep / 2)] = row[x];
  }
}

// The sum of the integral over four corners, wrapping like the library's int arithmetic.
inline int32_t CornerSum(const int32_t* p, const int32_t* corner) {
  const uint32_t s = static_cast<uint32_t>(p[corner[0]]) - static_cast<uint32_t>(p[corner[1]]) -
                     static_cast<uint32_t>(p[corner[2]]) + static_cast<uint32_t>(p[corner[3]]);
  return static_cast<int32_t>(s);
}

// The feature's value in float, the third rectangle counting only when it weighs something.
inline float FeatureValue(const HaarScanner::Stump& s, const int32_t* window) {
  float value = s.weight[0] * static_cast<float>(CornerSum(window, s.corner[0])) +
                s.weight[1] * static_cast<float>(CornerSum(window, s.corner[1]));
  if (s.weight[2] != 0.0f) value += s.weight[2] * static_cast<float>(CornerSum(window, s.corner[2]));
  return value;
}

// The library's verdict on the window at offset `at`: 1 accepted; 0 rejected
// by the first stage, which makes the scan skip the next window of the row;
// below 0 rejected by a later stage or by the variance test.
int Verdict(const LevelScan& s, int at) {
  const int32_t* window = s.sum + at;
  const int32_t sum = CornerSum(window, s.norm);
  // The squared integral is 32 bits wide; its difference is read unsigned.
  const uint32_t squares = static_cast<uint32_t>(CornerSum(s.squares + at, s.norm));
  const double nf = s.area * squares - static_cast<double>(sum) * sum;
  if (!(nf > 0.)) return -1;
  const float factor = static_cast<float>(1. / std::sqrt(nf));
  if (!(s.area * factor < 1e-1)) return -1;  // too flat to be a face

  const HaarScanner::Stump* stump = s.stumps;
  const int stageCount = static_cast<int>(s.stages->size());
  for (int i = 0; i < stageCount; ++i) {
    const HaarScanner::Stage& stage = (*s.stages)[i];
    // Float leaves add up in double, in order.
    double total = 0;
    for (int k = 0; k < stage.count; ++k, ++stump) {
      const float value = FeatureValue(*stump, window) * factor;
      total += value < stump->threshold ? stump->left : stump->right;
    }
    if (total < stage.threshold) return -i;
  }
  return 1;
}

// The plain scan of one level, window after window as the library runs it.
void ScanPortable(const LevelScan& s, const Level& level, int rowStep, std::vector<int32_t>* accepted) {
  for (int y = 0; y < level.windows.height; y += level.step) {
    for (int x = 0; x < level.windows.width; x += level.step) {
      const int at = y * rowStep + x;
      const int verdict = Verdict(s, at);
      if (verdict > 0) accepted->push_back(at);
      if (verdict == 0) x += level.step;
    }
  }
}

#if defined(__x86_64__)

#define PLIX_AVX2 __attribute__((target("avx2")))

// Eight neighbouring windows' values at one offset.
struct RowLoad {
  const int32_t* base;
  PLIX_AVX2 __m256i operator()(int32_t offset) const {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + offset));
  }
};

// Eight scattered windows' values at one offset.
struct GatherLoad {
  const int32_t* base;
  __m256i at;
  PLIX_AVX2 __m256i operator()(int32_t offset) const {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), _mm256_add_epi32(at, _mm256_set1_epi32(offset)),
                                  4);
  }
};

template <class Load>
PLIX_AVX2 inline __m256i CornerSum8(const Load& load, const int32_t* corner) {
  return _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(load(corner[0]), load(corner[1])), load(corner[2])),
                          load(corner[3]));
}

// Verdicts of the variance test for eight windows (bit set: passed), with their factors.
template <class Load>
PLIX_AVX2 inline int Variance8(const Load& sums, const Load& squares, const LevelScan& s, __m256* factor) {
  const __m256i sum = CornerSum8(sums, s.norm);
  // Unsigned 32-bit differences to double: shift into the signed range and back.
  const __m256i sq = _mm256_xor_si256(CornerSum8(squares, s.norm), _mm256_set1_epi32(INT32_MIN));
  const __m256d area = _mm256_set1_pd(s.area), half = _mm256_set1_pd(2147483648.0);
  const __m256d sumLo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(sum));
  const __m256d sumHi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(sum, 1));
  const __m256d sqLo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sq)), half);
  const __m256d sqHi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sq, 1)), half);
  const __m256d nfLo = _mm256_sub_pd(_mm256_mul_pd(area, sqLo), _mm256_mul_pd(sumLo, sumLo));
  const __m256d nfHi = _mm256_sub_pd(_mm256_mul_pd(area, sqHi), _mm256_mul_pd(sumHi, sumHi));
  const __m256d one = _mm256_set1_pd(1.);
  const __m128 fLo = _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_sqrt_pd(nfLo)));
  const __m128 fHi = _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_sqrt_pd(nfHi)));
  *factor = _mm256_set_m128(fHi, fLo);
  const __m256d zero = _mm256_setzero_pd(), limit = _mm256_set1_pd(1e-1);
  const __m256d passLo = _mm256_and_pd(_mm256_cmp_pd(nfLo, zero, _CMP_GT_OQ),
                                       _mm256_cmp_pd(_mm256_mul_pd(area, _mm256_cvtps_pd(fLo)), limit, _CMP_LT_OQ));
  const __m256d passHi = _mm256_and_pd(_mm256_cmp_pd(nfHi, zero, _CMP_GT_OQ),
                                       _mm256_cmp_pd(_mm256_mul_pd(area, _mm256_cvtps_pd(fHi)), limit, _CMP_LT_OQ));
  return _mm256_movemask_pd(passLo) | (_mm256_movemask_pd(passHi) << 4);
}

// Lanes whose sum over one stage falls below the stage's threshold (bit set:
// rejected). The sums are exact (see FixedPointSums), so the leaves chosen
// are added as integers: the rights' sum is folded into the threshold and
// each left adds its difference, in one 32-bit sum for a narrow stage, else
// in a high and a low sum joined in 64 bits at the end.
template <bool kNarrow, class Load>
PLIX_AVX2 inline int StageRejects8(const Load& load, const HaarScanner::Stump* stumps,
                                   const HaarScanner::Stage& stage, __m256 factor) {
  __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
  const HaarScanner::Stump* stump = stumps + stage.first;
  for (int k = 0; k < stage.count; ++k, ++stump) {
    __m256 value = _mm256_add_ps(
        _mm256_mul_ps(_mm256_set1_ps(stump->weight[0]), _mm256_cvtepi32_ps(CornerSum8(load, stump->corner[0]))),
        _mm256_mul_ps(_mm256_set1_ps(stump->weight[1]), _mm256_cvtepi32_ps(CornerSum8(load, stump->corner[1]))));
    if (stump->weight[2] != 0.0f) {
      value = _mm256_add_ps(
          value,
          _mm256_mul_ps(_mm256_set1_ps(stump->weight[2]), _mm256_cvtepi32_ps(CornerSum8(load, stump->corner[2]))));
    }
    const __m256i left = _mm256_castps_si256(
        _mm256_cmp_ps(_mm256_mul_ps(value, factor), _mm256_set1_ps(stump->threshold), _CMP_LT_OQ));
    if (kNarrow) {
      low = _mm256_add_epi32(low, _mm256_and_si256(left, _mm256_set1_epi32(stump->difference)));
    } else {
      high = _mm256_add_epi32(high, _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceHigh)));
      low = _mm256_add_epi32(low, _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceLow)));
    }
  }
  if (kNarrow) {
    return _mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(stage.fixedLimit)), low)));
  }
  const __m256i limit = _mm256_set1_epi64x(stage.fixedLimit);
  const __m256i sum0 = _mm256_add_epi64(_mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(high)), kLowBits),
                                        _mm256_cvtepi32_epi64(_mm256_castsi256_si128(low)));
  const __m256i sum1 = _mm256_add_epi64(
      _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(high, 1)), kLowBits),
      _mm256_cvtepi32_epi64(_mm256_extracti128_si256(low, 1)));
  return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, sum0))) |
         (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, sum1))) << 4);
}

template <class Load>
PLIX_AVX2 inline int StageRejects8(const Load& load, const HaarScanner::Stump* stumps,
                                   const HaarScanner::Stage& stage, __m256 factor) {
  return stage.narrow ? StageRejects8<true>(load, stumps, stage, factor)
                      : StageRejects8<false>(load, stumps, stage, factor);
}

// For each 8-bit mask, the lanes it keeps moved to the front.
struct CompactTable {
  uint8_t lanes[256][8];
  CompactTable() : lanes() {
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int k = 0; k < 8; ++k) {
        if (m & (1 << k)) lanes[m][n++] = static_cast<uint8_t>(k);
      }
    }
  }
};
const CompactTable kCompact;

// The variance test and the stages for the windows of each row, eight
// neighbours at a time, with the library's skip after a first-stage rejection.
// While enough of the eight are in the running the stages go on here, on
// contiguous loads; the few left then wait for the gathering stages, in
// waiting[i] for stage i; waiting[stage count] receives accepted windows.
// Windows two apart are read from a split integral.
PLIX_AVX2 void RowStages(const LevelScan& s, const Level& level, int rowStep, std::vector<Waiting>& waiting) {
  const int stageCount = static_cast<int>(s.stages->size());
  const int columns = (level.windows.width + level.step - 1) / level.step;
  alignas(32) float f[8];
  for (int y = 0; y < level.windows.height; y += level.step) {
    bool skip = false;
    for (int c = 0; c < columns; c += 8) {
      const int row = y * rowStep + c;
      const RowLoad sums{s.sum + row}, squares{s.squares + row};
      __m256 factor;
      const int varied = Variance8(sums, squares, s, &factor);
      const int rejected = StageRejects8(sums, s.stumps, (*s.stages)[0], factor);
      const int lanes = std::min(8, columns - c);
      int alive = 0;
      for (int k = 0; k < lanes; ++k) {
        if (skip) {
          skip = false;
        } else if (varied & (1 << k)) {
          if (rejected & (1 << k)) {
            skip = true;
          } else {
            alive |= 1 << k;
          }
        }
      }
      int i = 1;
      for (; i < stageCount && alive != 0 && __builtin_popcount(static_cast<unsigned>(alive)) >= kRowLanes; ++i) {
        alive &= ~StageRejects8(sums, s.stumps, (*s.stages)[i], factor);
      }
      if (alive == 0) continue;
      _mm256_store_ps(f, factor);
      for (int k = 0; k < lanes; ++k) {
        if (alive & (1 << k)) {
          waiting[i].at.push_back(row + k);
          waiting[i].factors.push_back(f[k]);
        }
      }
    }
  }
}

// The remaining stages over the waiting windows, eight at a time, each
// stage's survivors joining those waiting for the next.
PLIX_AVX2 void GatherStages(const LevelScan& s, std::vector<Waiting>& waiting) {
  const int stageCount = static_cast<int>(s.stages->size());
  for (int i = 1; i < stageCount; ++i) {
    Waiting& in = waiting[i];
    Waiting& out = waiting[i + 1];
    const int count = static_cast<int>(in.at.size());
    if (count == 0) continue;
    // Spare lanes look at the first window, which is always inside the integral.
    in.at.resize(count + 8, in.at[0]);
    in.factors.resize(count + 8, 1.f);
    const size_t base = out.at.size();
    out.at.resize(base + count + 8);
    out.factors.resize(base + count + 8);
    int kept = 0;
    for (int j = 0; j < count; j += 8) {
      const __m256i where = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.at.data() + j));
      const __m256 factor = _mm256_loadu_ps(in.factors.data() + j);
      const int live = count - j >= 8 ? 0xFF : (1 << (count - j)) - 1;
      const int keep = ~StageRejects8(GatherLoad{s.sum, where}, s.stumps, (*s.stages)[i], factor) & live;
      const __m256i order =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.lanes[keep])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.at.data() + base + kept),
                          _mm256_permutevar8x32_epi32(where, order));
      _mm256_storeu_ps(out.factors.data() + base + kept, _mm256_permutevar8x32_ps(factor, order));
      kept += __builtin_popcount(static_cast<unsigned>(keep));
    }
    out.at.resize(base + kept);
    out.factors.resize(base + kept);
    in.at.clear();
    in.factors.clear();
  }
}

PLIX_AVX2 void ScanVector(const LevelScan& s, const Level& level, int rowStep, std::vector<Waiting>& waiting,
                          std::vector<int32_t>* accepted) {
  waiting.resize(s.stages->size() + 1);
  RowStages(s, level, rowStep, waiting);
  GatherStages(s, waiting);
  std::vector<int32_t>& passed = waiting.back().at;
  // In a split integral column x / 2 stands for window x.
  for (const int32_t at : passed) accepted->push_back(level.step == 1 ? at : at + at % rowStep);
  passed.clear();
  waiting.back().factors.clear();
}

#undef PLIX_AVX2

#endif

// The library adds a stage's float leaves in double. When every partial sum
// is a multiple of the smallest leaf's last mantissa bit and small enough for
// double's 53 bits, each addition is exact, and so is the sum in any order:
// then the leaves are taken as integers in units of that bit. Sets the stage's
// fixed-point limit and its stumps' differences; false when the sums are not
// exact or would not fit.
bool FixedPointSums(const std::vector<float>& leaves, HaarScanner::Stage* stage, HaarScanner::Stump* stumps) {
  const int first = stage->first, end = stage->first + stage->count;
  int unit = 0;  // exponent of the smallest bit
  bool any = false;
  for (int i = 2 * first; i < 2 * end; ++i) {
    if (leaves[i] == 0.f) continue;
    const int bit = std::max(std::ilogb(leaves[i]) - 23, -149);
    unit = any ? std::min(unit, bit) : bit;
    any = true;
  }
  auto fixed = [&](double v) { return static_cast<int64_t>(std::ldexp(v, -unit)); };
  double bound = 0;
  for (int i = first; i < end; ++i) {
    bound += std::ldexp(std::max(std::fabs(leaves[2 * i]), std::fabs(leaves[2 * i + 1])), -unit);
  }
  if (bound >= 0x1p50) return false;
  int64_t rights = 0, highs = 0, lows = 0, whole = 0;
  for (int i = first; i < end; ++i) {
    const int64_t right = fixed(leaves[2 * i + 1]);
    const int64_t difference = fixed(leaves[2 * i]) - right;
    HaarScanner::Stump& s = stumps[i];
    rights += right;
    whole += std::abs(difference);
    s.difference = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, difference)));
    s.differenceHigh = static_cast<int32_t>(difference >> kLowBits);
    s.differenceLow = static_cast<int32_t>(difference & ((1 << kLowBits) - 1));
    highs += std::abs(static_cast<int64_t>(s.differenceHigh));
    lows += s.differenceLow;
  }
  if (highs >= INT32_MAX || lows >= INT32_MAX) return false;
  // Integer sums s: s < t exactly when s < ceil(t).
  const double limit = std::ceil(std::ldexp(static_cast<double>(stage->threshold), -unit));
  stage->fixedLimit = static_cast<int64_t>(std::max(-0x1p61, std::min(0x1p61, limit))) - rights;
  // One 32-bit sum serves when no sum can reach the ends of its range; the
  // limit is then pulled inside the range without changing any comparison.
  stage->narrow = whole < INT32_MAX;
  if (stage->narrow) stage->fixedLimit = std::max<int64_t>(-INT32_MAX, std::min<int64_t>(INT32_MAX, stage->fixedLimit));
  return true;
}

}  // namespace

bool HasVectorScan() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// Everything one call needs besides the cascade; kept between calls.
struct HaarScanner::Scratch {
  // Buffers of one worker, sized for the largest level.
  struct Worker {
    std::vector<uchar> picture;
    std::vector<int32_t> sum, squares;
    std::vector<Waiting> waiting;  // vector path
    std::vector<int32_t> row;
  };
  int rowStep = 0;  // of the integrals the stumps below are laid out for
  std::vector<Stump> stumps, splitStumps;
  std::vector<Worker> workers;
  std::vector<std::vector<int32_t>> accepted;  // window offsets accepted on each level
};

HaarScanner::HaarScanner(const CascadeData& data) : window_(data.window) {
  std::vector<float> leaves;  // two per stump
  for (const CascadeData::Stage& s : data.stages) {
    stages_.push_back(Stage{static_cast<int>(stumps_.size()), s.treeCount, s.threshold, 0, false});
    for (int t = s.firstTree; t < s.firstTree + s.treeCount; ++t) {
      const CascadeData::Tree& tree = data.trees[t];
      const CascadeData::Node& node = data.nodes[tree.firstNode];
      const CascadeData::Feature& feature = data.features[node.feature];
      Stump stump{};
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
  for (Stage& stage : stages_) fixedPoint_ = fixedPoint_ && FixedPointSums(leaves, &stage, stumps_.data());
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

std::vector<cv::Rect> HaarScanner::Candidates(const cv::Mat& grey, int threads, bool portable) const {
  CV_Assert(grey.type() == CV_8UC1 && threads >= 1);
  const std::vector<Level> levels = Levels(grey.size(), window_);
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
  const int workers = std::min<int>(threads, static_cast<int>(levels.size()));
  s.workers.resize(workers);
  for (Scratch::Worker& w : s.workers) {
    w.picture.resize(static_cast<size_t>(largest.area()));
    w.sum.resize(static_cast<size_t>(largest.height + 1) * rowStep);
    w.squares.resize(w.sum.size());
  }
  s.accepted.resize(levels.size());
  for (std::vector<int32_t>& a : s.accepted) a.clear();

  const bool vector = !portable && fixedPoint_ && HasVectorScan();
  LevelScan scan, splitScan;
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
      const Level& level = levels[i];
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
      LevelScan at = split ? splitScan : scan;
      at.sum = w.sum.data();
      at.squares = w.squares.data();
#if defined(__x86_64__)
      if (vector) {
        ScanVector(at, level, rowStep, w.waiting, &s.accepted[i]);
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
    const Level& level = levels[i];
    for (const int32_t at : s.accepted[i]) {
      const int x = at % rowStep, y = at / rowStep;
      found.emplace_back(cvRound(x * level.scale), cvRound(y * level.scale), level.face.width, level.face.height);
    }
  }
  ReturnScratch(std::move(scratch));
  return found;
}

}  // namespace plix
