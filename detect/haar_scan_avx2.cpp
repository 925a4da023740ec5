#include "detect/haar_scan_avx2.hpp"

#include <algorithm>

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

// Lanes whose sum over one stage falls below the stage's threshold (bit set:
// rejected). The sums are exact (see FixedPointSums), so the leaves chosen
// are added as integers: the rights' sum is folded into the threshold and
// each left adds its difference, in one 32-bit sum for a narrow stage, else
// in a high and a low sum joined in 64 bits at the end.
template <bool kNarrow, StumpKind kKind>
PLIX_AVX2 inline void AddStumps(const int32_t* base, const HaarStump* stump, const HaarStump* end, __m256 factor,
                                __m256i* high, __m256i* low) {
  for (; stump < end; ++stump) {
    const __m256 value = FeatureValue8<kKind>(base, *stump);
    const __m256i left = _mm256_castps_si256(
        _mm256_cmp_ps(_mm256_mul_ps(value, factor), _mm256_set1_ps(stump->threshold), _CMP_LT_OQ));
    if (kNarrow) {
      *low = _mm256_add_epi32(*low, _mm256_and_si256(left, _mm256_set1_epi32(stump->difference)));
    } else {
      *high = _mm256_add_epi32(*high, _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceHigh)));
      *low = _mm256_add_epi32(*low, _mm256_and_si256(left, _mm256_set1_epi32(stump->differenceLow)));
    }
  }
}

template <bool kNarrow>
PLIX_AVX2 inline int StageRejects8(const int32_t* base, const HaarStump* stumps, const HaarStage& stage,
                                   __m256 factor) {
  __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
  const HaarStump* first = stumps + stage.first;
  const int* end = stage.kindEnd;
  AddStumps<kNarrow, StumpKind::kThreeRects>(base, first, first + end[0], factor, &high, &low);
  AddStumps<kNarrow, StumpKind::kTwoRects>(base, first + end[0], first + end[1], factor, &high, &low);
  AddStumps<kNarrow, StumpKind::kEdge>(base, first + end[1], first + end[2], factor, &high, &low);
  AddStumps<kNarrow, StumpKind::kLine>(base, first + end[2], first + end[3], factor, &high, &low);
  AddStumps<kNarrow, StumpKind::kChecker>(base, first + end[3], first + end[4], factor, &high, &low);
  AddStumps<kNarrow, StumpKind::kCheckerNegated>(base, first + end[4], first + end[5], factor, &high, &low);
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

PLIX_AVX2 inline int StageRejects8(const int32_t* base, const HaarStump* stumps, const HaarStage& stage,
                                   __m256 factor) {
  return stage.narrow ? StageRejects8<true>(base, stumps, stage, factor)
                      : StageRejects8<false>(base, stumps, stage, factor);
}

}  // namespace

// Each row's windows eight neighbours at a time: the variance test and the
// first stage, with the library's skip after a first-stage rejection, then
// the later stages while any of the eight is alive. Every value is read with
// contiguous loads: finishing the few survivors of a group together with
// those of other groups would need gathers, slow on many processors, and
// finishing them one by one with the scalar stage loop is slower still.
PLIX_AVX2 void ScanLevelAvx2(const LevelIntegrals& s, const ScanLevel& level, int rowStep,
                             std::vector<int32_t>* accepted) {
  const std::vector<HaarStage>& stages = *s.stages;
  const int stageCount = static_cast<int>(stages.size());
  const int columns = (level.windows.width + level.step - 1) / level.step;
  for (int y = 0; y < level.windows.height; y += level.step) {
    bool skip = false;
    for (int c = 0; c < columns; c += 8) {
      const int row = y * rowStep + c;
      const int32_t* sums = s.sum + row;
      __m256 factor;
      const int varied = Variance8(sums, s.squares + row, s, &factor);
      const int rejected = StageRejects8(sums, s.stumps, stages[0], factor);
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
      for (int i = 1; i < stageCount && alive != 0; ++i) alive &= ~StageRejects8(sums, s.stumps, stages[i], factor);
      for (int k = 0; k < lanes; ++k) {
        // In a split integral column c + k stands for window 2 (c + k).
        if (alive & (1 << k)) accepted->push_back(level.step == 1 ? row + k : row + 2 * k + c);
      }
    }
  }
}

#undef PLIX_AVX2

#endif

}  // namespace plix
