#include "detect/haar_scan_avx2.hpp"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace plix {

#if defined(__x86_64__)

namespace {

#define PLIX_AVX2 __attribute__((target("avx2")))

// Eight neighbouring windows' values at one offset.
PLIX_AVX2 inline __m256i Load8(const int32_t* base, int32_t offset) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + offset));
}

PLIX_AVX2 inline __m256i CornerSum8(const int32_t* base, const int32_t* corner) {
  return _mm256_add_epi32(
      _mm256_sub_epi32(_mm256_sub_epi32(Load8(base, corner[0]), Load8(base, corner[1])), Load8(base, corner[2])),
      Load8(base, corner[3]));
}

// Verdicts of the variance test for eight windows (bit set: passed), with their factors.
PLIX_AVX2 inline int Variance8(const int32_t* sums, const int32_t* squares, const LevelIntegrals& s, __m256* factor) {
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

// Eight windows' values of one stump's feature, in float as the library
// works them out, or, for the integer kinds, as integers (exact, see KindOf).
template <StumpKind kKind>
PLIX_AVX2 inline __m256 FeatureValue8(const int32_t* base, const HaarStump& stump) {
  const int32_t* p = stump.point;
  if constexpr (kKind == StumpKind::kEdge) {
    const __m256i twice = _mm256_sub_epi32(Load8(base, p[0]), Load8(base, p[1]));
    const __m256i once = _mm256_add_epi32(_mm256_sub_epi32(Load8(base, p[2]), Load8(base, p[3])),
                                          _mm256_sub_epi32(Load8(base, p[4]), Load8(base, p[5])));
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_add_epi32(twice, twice), once));
  } else if constexpr (kKind == StumpKind::kChecker || kKind == StumpKind::kCheckerNegated) {
    const __m256i twice = _mm256_add_epi32(_mm256_add_epi32(Load8(base, p[1]), Load8(base, p[2])),
                                           _mm256_add_epi32(Load8(base, p[3]), Load8(base, p[4])));
    const __m256i once = _mm256_add_epi32(_mm256_add_epi32(Load8(base, p[5]), Load8(base, p[6])),
                                          _mm256_add_epi32(Load8(base, p[7]), Load8(base, p[8])));
    // 2 P - (A + 4 M), or its negation.
    const __m256i doubled = _mm256_add_epi32(twice, twice);
    const __m256i rest = _mm256_add_epi32(once, _mm256_slli_epi32(Load8(base, p[0]), 2));
    return _mm256_cvtepi32_ps(kKind == StumpKind::kChecker ? _mm256_sub_epi32(doubled, rest)
                                                           : _mm256_sub_epi32(rest, doubled));
  } else {
    const __m256i s0 = CornerSum8(base, stump.corner[0]), s1 = CornerSum8(base, stump.corner[1]);
    if constexpr (kKind == StumpKind::kLine) {
      return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(s1, s1), s1), s0));
    } else {
      __m256 value = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(stump.weight[0]), _mm256_cvtepi32_ps(s0)),
                                   _mm256_mul_ps(_mm256_set1_ps(stump.weight[1]), _mm256_cvtepi32_ps(s1)));
      if constexpr (kKind == StumpKind::kThreeRects) {
        value = _mm256_add_ps(value, _mm256_mul_ps(_mm256_set1_ps(stump.weight[2]),
                                                   _mm256_cvtepi32_ps(CornerSum8(base, stump.corner[2]))));
      }
      return value;
    }
  }
}

// Groups of eight neighbouring windows that one stage call works on at once,
// anywhere in the integrals: they share each stump's offsets, threshold and
// leaves, read once for all of them.
template <int kGroups>
struct Groups {
  const int32_t* base[kGroups];
  __m256 factor[kGroups];
};

// Lanes whose sum over one stage falls below the stage's threshold (bit set:
// rejected), group by group. The sums are exact (see FixedPointSums), so the
// leaves chosen are added as integers: the rights' sum is folded into the
// threshold and each left adds its difference, in one 32-bit sum for a narrow
// stage, else in a high and a low sum joined in 64 bits at the end.
template <int kGroups, bool kNarrow, StumpKind kKind>
PLIX_AVX2 inline void AddStumps(const Groups<kGroups>& g, const HaarStump* stump, const HaarStump* end,
                                __m256i* high, __m256i* low) {
  for (; stump < end; ++stump) {
    const __m256 threshold = _mm256_set1_ps(stump->threshold);
#pragma GCC unroll 8
    for (int k = 0; k < kGroups; ++k) {
      const __m256 value = FeatureValue8<kKind>(g.base[k], *stump);
      const __m256i left = _mm256_castps_si256(_mm256_cmp_ps(_mm256_mul_ps(value, g.factor[k]), threshold, _CMP_LT_OQ));
      if (kNarrow) {
        low[k] = _mm256_add_epi32(low[k], _mm256_and_si256(left, _mm256_set1_epi32(stump->difference)));
      } else {
        high[k] = _mm256_add_epi32(high[k], _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceHigh)));
        low[k] = _mm256_add_epi32(low[k], _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceLow)));
      }
    }
  }
}

template <int kGroups, bool kNarrow>
PLIX_AVX2 inline void StageRejects(const Groups<kGroups>& g, const HaarStump* stumps, const HaarStage& stage,
                                   int* rejected) {
  __m256i high[kGroups], low[kGroups];
#pragma GCC unroll 8
  for (int k = 0; k < kGroups; ++k) high[k] = low[k] = _mm256_setzero_si256();
  const HaarStump* first = stumps + stage.first;
  const int* end = stage.kindEnd;
  AddStumps<kGroups, kNarrow, StumpKind::kThreeRects>(g, first, first + end[0], high, low);
  AddStumps<kGroups, kNarrow, StumpKind::kTwoRects>(g, first + end[0], first + end[1], high, low);
  AddStumps<kGroups, kNarrow, StumpKind::kEdge>(g, first + end[1], first + end[2], high, low);
  AddStumps<kGroups, kNarrow, StumpKind::kLine>(g, first + end[2], first + end[3], high, low);
  AddStumps<kGroups, kNarrow, StumpKind::kChecker>(g, first + end[3], first + end[4], high, low);
  AddStumps<kGroups, kNarrow, StumpKind::kCheckerNegated>(g, first + end[4], first + end[5], high, low);
#pragma GCC unroll 8
  for (int k = 0; k < kGroups; ++k) {
    if (kNarrow) {
      rejected[k] = _mm256_movemask_ps(
          _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(stage.fixedLimit)), low[k])));
      continue;
    }
    const __m256i limit = _mm256_set1_epi64x(stage.fixedLimit);
    const __m256i sum0 = _mm256_add_epi64(
        _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(high[k])), kLowBits),
        _mm256_cvtepi32_epi64(_mm256_castsi256_si128(low[k])));
    const __m256i sum1 = _mm256_add_epi64(
        _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(high[k], 1)), kLowBits),
        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(low[k], 1)));
    rejected[k] = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, sum0))) |
                  (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(limit, sum1))) << 4);
  }
}

template <int kGroups>
PLIX_AVX2 inline void StageRejects(const Groups<kGroups>& g, const HaarStump* stumps, const HaarStage& stage,
                                   int* rejected) {
  if (stage.narrow) {
    StageRejects<kGroups, true>(g, stumps, stage, rejected);
  } else {
    StageRejects<kGroups, false>(g, stumps, stage, rejected);
  }
}

// The library skips the window after each one its first stage rejects, unless
// that one was itself skipped. For eight lanes' first-stage rejections and
// whether the first lane is skipped: the lanes skipped, and whether the lane
// after them is.
struct Skips {
  uint8_t lanes;
  bool next;
};
using SkipTable = std::array<std::array<Skips, 256>, 2>;

const SkipTable& FirstStageSkips() {
  static const SkipTable table = [] {
    SkipTable t{};
    for (int in = 0; in < 2; ++in) {
      for (int rejected = 0; rejected < 256; ++rejected) {
        bool skip = in != 0;
        for (int lane = 0; lane < 8; ++lane) {
          if (skip) {
            t[in][rejected].lanes |= 1 << lane;
            skip = false;
          } else {
            skip = (rejected >> lane) & 1;
          }
        }
        t[in][rejected].next = skip;
      }
    }
    return t;
  }();
  return table;
}

// A group of eight windows still alive: its variance factors, the offset of
// its first column and its live lanes.
struct LiveGroup {
  float factor[8];
  int32_t row;
  int alive;
};

// Groups per stage call: enough to share each stump's reads, few enough for the registers.
constexpr int kGroupsAtOnce = 5;

// One stage on kGroups groups from all[at], laid out alike: their lanes
// left; those with any move to all[*kept] on, in their order, or all stay
// when kept is null.
template <int kGroups>
PLIX_AVX2 inline void RunGroups(const LevelIntegrals& s, const HaarStump* stumps, const HaarStage& stage,
                                LiveGroup* all, int at, int* kept) {
  Groups<kGroups> groups;
  for (int k = 0; k < kGroups; ++k) {
    groups.base[k] = s.sum + all[at + k].row;
    groups.factor[k] = _mm256_loadu_ps(all[at + k].factor);
  }
  int rejected[kGroups];
  StageRejects(groups, stumps, stage, rejected);
  for (int k = 0; k < kGroups; ++k) {
    const int alive = all[at + k].alive & ~rejected[k];
    if (kept == nullptr) {
      all[at + k].alive = alive;
    } else if (alive != 0) {
      all[*kept] = all[at + k];
      all[(*kept)++].alive = alive;
    }
  }
}

// One stage on `count` groups laid out alike, kGroupsAtOnce at a time;
// returns how many have lanes left, which come first in their order (or
// all stay, see RunGroups).
PLIX_AVX2 int RunStage(const LevelIntegrals& s, const HaarStump* stumps, const HaarStage& stage, LiveGroup* all,
                       int count, bool compact) {
  int kept = 0, at = 0;
  int* to = compact ? &kept : nullptr;
  for (; at + kGroupsAtOnce <= count; at += kGroupsAtOnce) RunGroups<kGroupsAtOnce>(s, stumps, stage, all, at, to);
  static_assert(kGroupsAtOnce == 5, "the rest, 1 to 4 groups, is run below");
  switch (count - at) {
    case 4: RunGroups<4>(s, stumps, stage, all, at, to); break;
    case 3: RunGroups<3>(s, stumps, stage, all, at, to); break;
    case 2: RunGroups<2>(s, stumps, stage, all, at, to); break;
    case 1: RunGroups<1>(s, stumps, stage, all, at, to); break;
    default: break;
  }
  return compact ? kept : count;
}

}  // namespace

// The windows in tiles of a few rows and kTileGroups groups of eight
// neighbours: each row's groups through the variance test and the first stage,
// with the library's skip after a first-stage rejection, which carries from
// tile to tile along the row; then the later stages stage by stage over the
// tile's groups that still have a live window, several groups per stump,
// those starting at even and at odd multiples of eight columns apart, as
// their reads are laid out apart. A tile's integral values stay in the
// nearest cache through all its stages. Every value is read with contiguous
// loads: gathering the few survivors of many groups into full lanes would
// need gathers, slow on many processors, and finishing them one by one with
// the scalar stage loop is slower still.
PLIX_AVX2 void ScanLevelAvx2(const LevelIntegrals& s, const ScanLevel& level, int rowStep,
                             std::vector<int32_t>* accepted) {
  const std::vector<HaarStage>& stages = *s.stages;
  const int stageCount = static_cast<int>(stages.size());
  const int columns = (level.windows.width + level.step - 1) / level.step;
  constexpr int kTileRows = 16, kTileGroups = 16;
  const size_t first = accepted->size();
  const SkipTable& skipTable = FirstStageSkips();
  // Of each parity: the tile's live groups, and one row's before its first stage.
  std::vector<LiveGroup> live[2], row[2];
  for (int parity = 0; parity < 2; ++parity) {
    live[parity].resize(kTileRows * kTileGroups / 2);
    row[parity].resize(kTileGroups / 2);
  }
  for (int y0 = 0; y0 < level.windows.height; y0 += kTileRows * level.step) {
    const int y1 = std::min(level.windows.height, y0 + kTileRows * level.step);
    bool skip[kTileRows] = {};
    for (int c0 = 0; c0 < columns; c0 += 8 * kTileGroups) {
      int liveCount[2] = {0, 0};
      const int groups = (std::min(columns, c0 + 8 * kTileGroups) - c0 + 7) / 8;
      for (int y = y0, r = 0; y < y1; y += level.step, ++r) {
        int varied[kTileGroups];
        for (int k = 0; k < groups; ++k) {
          LiveGroup& g = row[k & 1][k >> 1];
          g.row = y * rowStep + c0 + 8 * k;
          __m256 factor;
          varied[k] = Variance8(s.sum + g.row, s.squares + g.row, s, &factor);
          _mm256_storeu_ps(g.factor, factor);
          g.alive = -1;
        }
        for (int parity = 0; parity < 2; ++parity) {
          RunStage(s, s.aligned[parity], stages[0], row[parity].data(), (groups + 1 - parity) / 2, false);
        }
        for (int k = 0; k < groups; ++k) {
          const LiveGroup& g = row[k & 1][k >> 1];
          const int lanes = (1 << std::min(8, columns - c0 - 8 * k)) - 1;
          const Skips& skips = skipTable[skip[r]][varied[k] & ~g.alive & lanes];
          skip[r] = skips.next;
          const int alive = varied[k] & g.alive & lanes & ~skips.lanes;
          if (alive == 0) continue;
          LiveGroup& kept = live[k & 1][liveCount[k & 1]++];
          kept = g;
          kept.alive = alive;
        }
      }
      for (int parity = 0; parity < 2; ++parity) {
        for (int i = 1; i < stageCount && liveCount[parity] != 0; ++i) {
          liveCount[parity] = RunStage(s, s.aligned[parity], stages[i], live[parity].data(), liveCount[parity], true);
        }
        for (int i = 0; i < liveCount[parity]; ++i) {
          const LiveGroup& g = live[parity][i];
          const int c = g.row % rowStep;
          for (int k = 0; k < 8; ++k) {
            // In a split integral column c + k stands for window 2 (c + k).
            if (g.alive & (1 << k)) accepted->push_back(level.step == 1 ? g.row + k : g.row + 2 * k + c);
          }
        }
      }
    }
  }
  // In reading order, as row after row gives them.
  std::sort(accepted->begin() + first, accepted->end());
}

#undef PLIX_AVX2

#endif

}  // namespace plix
