#include "media/bgr_to_yuv.hpp"

#include <algorithm>
#include <vector>

#include <immintrin.h>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/cpu.hpp"

namespace plix {

namespace {

// swscale's fixed point: coefficients scaled by 2^15.
constexpr int kShift = 15;
constexpr int64_t kOne = 1 << 16;
// 4:2:0 pictures shorter than this have their chroma filtered otherwise.
constexpr int kShortest = 8;

// A rounded division as swscale's, away from zero.
int64_t RoundedDivision(int64_t a, int64_t b) { return (a > 0 ? a + b / 2 : a - b / 2) / b; }

// The coefficients of Y, U and V from R, G and B, as swscale derives them from
// its YUV → RGB table (BT.601's it takes from fixed decimals instead), and the range.
struct Coefficients {
  int ry, gy, by, ru, gu, bu, rv, gv, bv;
  bool fullRange;
};

Coefficients CoefficientsFor(const VideoColour& colour) {
  const int* table = sws_getCoefficients(colour.matrix);
  const int* standard = sws_getCoefficients(SWS_CS_DEFAULT);
  Coefficients c{};
  c.fullRange = colour.fullRange;
  if (std::equal(table, table + 4, standard)) {
    constexpr double kScale = 1 << kShift;
    c.ry = static_cast<int>(0.299 * 219 / 255 * kScale + 0.5);
    c.gy = static_cast<int>(0.587 * 219 / 255 * kScale + 0.5);
    c.by = static_cast<int>(0.114 * 219 / 255 * kScale + 0.5);
    c.ru = -static_cast<int>(0.169 * 224 / 255 * kScale + 0.5);
    c.gu = -static_cast<int>(0.331 * 224 / 255 * kScale + 0.5);
    c.bu = static_cast<int>(0.500 * 224 / 255 * kScale + 0.5);
    c.rv = static_cast<int>(0.500 * 224 / 255 * kScale + 0.5);
    c.gv = -static_cast<int>(0.419 * 224 / 255 * kScale + 0.5);
    c.bv = -static_cast<int>(0.081 * 224 / 255 * kScale + 0.5);
    return c;
  }
  // Derived for limited range whatever the range: full range is stretched afterwards.
  const int64_t vr = table[0], ub = table[1], ug = -table[2], vg = -table[3], cy = kOne * 255 / 219;
  const int64_t w = RoundedDivision(kOne * kOne * ug, ub), v = RoundedDivision(kOne * kOne * vg, vr);
  const int64_t z = kOne * kOne - w - v;
  const int64_t cY = RoundedDivision(cy * z, kOne), cU = RoundedDivision(ub * z, kOne),
                cV = RoundedDivision(vr * z, kOne);
  const int64_t s = 1 << kShift;
  c.ry = static_cast<int>(-RoundedDivision(s * v, cY));
  c.gy = static_cast<int>(RoundedDivision(s * kOne * kOne, cY));
  c.by = static_cast<int>(-RoundedDivision(s * w, cY));
  c.ru = static_cast<int>(RoundedDivision(s * v, cU));
  c.gu = static_cast<int>(-RoundedDivision(s * kOne * kOne, cU));
  c.bu = static_cast<int>(RoundedDivision(s * (z + w), cU));
  c.rv = static_cast<int>(RoundedDivision(s * (v + z), cV));
  c.gv = static_cast<int>(-RoundedDivision(s * kOne * kOne, cV));
  c.bv = static_cast<int>(RoundedDivision(s * w, cV));
  return c;
}

// Luma at 15 bits as swscale keeps it between its passes: computed at 14,
// doubled, capped, and stretched to full range where asked.
int Luma15(int sum, bool fullRange) {
  const int v = std::min(((sum + (32 << (kShift - 1)) + (1 << (kShift - 7))) >> (kShift - 6)) * 2, (1 << 15) - 1);
  return fullRange ? (std::min(v, 30189) * 19077 - 39057361) >> 14 : v;
}

// Chroma as the rows keep it between the passes, from the sum over two pixels:
// in limited range the 14-bit value swscale doubles to 15 (16 + 224 levels
// never reach its cap, so the doubling moves into the vertical pass) less its
// offset 128 << 6, which the vertical pass adds back; in full range the
// stretched 15-bit value, never below zero.
constexpr int kChromaOffset = 128 << 6;
template <bool kFullRange>
constexpr int kKeptOffset = kFullRange ? 0 : kChromaOffset;

template <bool kFullRange>
uint16_t KeptChroma(int sum) {
  const int h = (sum + (1 << (kShift - 6))) >> (kShift - 5);
  if constexpr (kFullRange) {
    const int v = std::min((h + kChromaOffset) * 2, (1 << 15) - 1);
    return static_cast<uint16_t>((std::min(v, 30775) * 4663 - 9289992) >> 12);
  } else {
    return static_cast<uint16_t>(h);
  }
}

// Pixels from..width of a row's luma, one at a time.
void LumaPixels(const uint8_t* bgr, uint8_t* y, int from, int width, const Coefficients& k) {
  for (int x = from; x < width; ++x) {
    const uint8_t* p = bgr + 3 * x;
    y[x] = cv::saturate_cast<uint8_t>((Luma15(k.ry * p[2] + k.gy * p[1] + k.by * p[0], k.fullRange) + 64) >> 7);
  }
}

// Chroma samples from..count of a row as kept, each from a pair of pixels.
template <bool kFullRange>
void ChromaPixels(const uint8_t* bgr, uint16_t* u, uint16_t* v, int from, int count, const Coefficients& k) {
  for (int i = from; i < count; ++i) {
    const uint8_t* p = bgr + 6 * i;
    const int b = p[0] + p[3], g = p[1] + p[4], r = p[2] + p[5];
    u[i] = KeptChroma<kFullRange>(k.ru * r + k.gu * g + k.bu * b);
    v[i] = KeptChroma<kFullRange>(k.rv * r + k.gv * g + k.bv * b);
  }
}

// The vertical pass's shift: swscale's weights 512, 1536, 1536, 512 with its
// rounding 64 << 12, over 2^19, come to weights 1, 3, 3, 1 over 2^10 on
// 15-bit rows, over 2^9 on limited range's 14-bit ones.
template <bool kFullRange>
constexpr int kFilterShift = kFullRange ? 10 : 9;

// A chroma row from the kept samples of four picture rows.
template <bool kFullRange>
void FilterPixels(const uint16_t* const rows[4], uint8_t* out, int from, int count) {
  constexpr int shift = kFilterShift<kFullRange>;
  for (int i = from; i < count; ++i) {
    const auto at = [&](int row) { return static_cast<uint16_t>(rows[row][i] + kKeptOffset<kFullRange>); };
    out[i] = cv::saturate_cast<uint8_t>((at(0) + 3 * (at(1) + at(2)) + at(3) + (1 << (shift - 1))) >> shift);
  }
}

// A picture row's luma, and its chroma as kept; the vertical pass on four kept
// rows of each plane. Each path keeps its rows in an order of its own.
using Row = void (*)(const uint8_t* bgr, uint8_t* y, uint16_t* u, uint16_t* v, int width, const Coefficients& k);
using FilterRow = void (*)(const uint16_t* const u[4], const uint16_t* const v[4], uint8_t* uOut, uint8_t* vOut,
                           int count);

template <bool kFullRange>
void RowPlain(const uint8_t* bgr, uint8_t* y, uint16_t* u, uint16_t* v, int width, const Coefficients& k) {
  LumaPixels(bgr, y, 0, width, k);
  ChromaPixels<kFullRange>(bgr, u, v, 0, width / 2, k);
}

template <bool kFullRange>
void FilterRowPlain(const uint16_t* const u[4], const uint16_t* const v[4], uint8_t* uOut, uint8_t* vOut, int count) {
  FilterPixels<kFullRange>(u, uOut, 0, count);
  FilterPixels<kFullRange>(v, vOut, 0, count);
}

#define PLIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Kept chroma rows hold a vector of samples more than the picture's.
constexpr int kKeptSpare = 16;

// The AVX2 rows take blocks of 32 pixels whose loads reach 4 bytes past them:
// from the row's start, the last moved back to end 2 pixels before the row's
// end, over part of the one before. Blocks keep their samples out of order,
// so the last keeps them in the row's spare samples, where they overwrite
// none of the block before. The vertical pass takes the same blocks.
int Avx2Blocks(int width) { return width < 34 ? 0 : (width - 3) / 32 + 1; }
int Avx2Block(int block, int width) { return std::min(32 * block, width - 34); }
int Avx2Kept(int block, int width) { return block + 1 == Avx2Blocks(width) ? width / 2 : 16 * block; }
int Avx2End(int width) { return width < 34 ? 0 : width - 2; }

// The high half of EightPixels' (R, 32) lanes: multiplied with the weights'
// share of a sum's constant term, it adds the term without an add of its own.
constexpr int kCarrier = 32;

// Eight pixels from 28 readable bytes, each in a 32-bit lane: (B, G) as two
// 16-bit halves in *bg, (R, kCarrier) in *r.
PLIX_AVX2 void EightPixels(const uint8_t* bgr, __m256i* bg, __m256i* r) {
  const __m256i raw = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 12)), 1);
  *bg = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1,
                                                  -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  *r = _mm256_or_si256(
      _mm256_shuffle_epi8(raw, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1,
                                                -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1)),
      _mm256_set1_epi32(kCarrier << 16));
}

// One output's coefficients as EightPixels' lanes take them, with the sum's
// constant term: of single pixels' sums, or of pairs', whose carrier is doubled.
struct Weights {
  __m256i bg, r;
};

PLIX_AVX2 Weights WeightsOf(int cb, int cg, int cr, int constant, int pixels) {
  const int share = constant / (kCarrier * pixels);
  return {_mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(cg) << 16) | (cb & 0xFFFF))),
          _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(share) << 16) | (cr & 0xFFFF)))};
}

// The weighted sums of eight pixels' (or pairs') channels.
PLIX_AVX2 __m256i Sums(__m256i bg, __m256i r, const Weights& w) {
  return _mm256_add_epi32(_mm256_madd_epi16(bg, w.bg), _mm256_madd_epi16(r, w.r));
}

// Full range's stretch of 15-bit values: min(v, cap) × scale − offset, shifted.
PLIX_AVX2 __m256i Stretched(__m256i v, int cap, int scale, int offset, int shift) {
  return _mm256_srai_epi32(
      _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(cap)), _mm256_set1_epi32(scale)),
                       _mm256_set1_epi32(offset)),
      shift);
}

// The constant terms of luma's sums, and of chroma's (but its offset 256 << 15).
// Limited range never reaches Luma15's cap, and its two shifts with the
// rounding between them come to one.
template <bool kFullRange>
constexpr int kLumaConstant = (32 << (kShift - 1)) + (1 << (kShift - 7)) + (kFullRange ? 0 : 1 << 14);
constexpr int kChromaConstant = 1 << (kShift - 6);
static_assert(kLumaConstant<true> % kCarrier == 0 && kLumaConstant<false> % kCarrier == 0 &&
                  kChromaConstant % (2 * kCarrier) == 0 && kLumaConstant<false> / kCarrier < (1 << 15),
              "the constant terms are whole shares of the carriers, each a 16-bit weight");

// Luma of eight sums with their constant term, as bytes in 32-bit lanes.
template <bool kFullRange>
PLIX_AVX2 __m256i Luma8(__m256i sum) {
  if constexpr (kFullRange) {
    const __m256i v =
        _mm256_min_epi32(_mm256_slli_epi32(_mm256_srai_epi32(sum, kShift - 6), 1), _mm256_set1_epi32((1 << 15) - 1));
    return _mm256_srai_epi32(_mm256_add_epi32(Stretched(v, 30189, 19077, 39057361, 14), _mm256_set1_epi32(64)), 7);
  } else {
    return _mm256_srai_epi32(sum, 15);
  }
}

// KeptChroma of eight sums with their constant term.
template <bool kFullRange>
PLIX_AVX2 __m256i KeptChroma8(__m256i sum) {
  const __m256i h = _mm256_srai_epi32(sum, kShift - 5);
  if constexpr (kFullRange) {
    return Stretched(_mm256_min_epi32(_mm256_slli_epi32(_mm256_add_epi32(h, _mm256_set1_epi32(kChromaOffset)), 1),
                                      _mm256_set1_epi32((1 << 15) - 1)),
                     30775, 4663, 9289992, 12);
  } else {
    return h;
  }
}

// Sixteen kept samples of one plane as words, from the channels of pixel pairs.
template <bool kFullRange>
PLIX_AVX2 __m256i Kept16(const __m256i bgPairs[2], const __m256i rPairs[2], const Weights& w) {
  return _mm256_packs_epi32(KeptChroma8<kFullRange>(Sums(bgPairs[0], rPairs[0], w)),
                            KeptChroma8<kFullRange>(Sums(bgPairs[1], rPairs[1], w)));
}

// A row's luma and chroma together, 32 pixels at a time, each loaded once.
// The kept chroma of each 32 pixels holds samples 0 1 4 5 8 9 12 13 2 3 6 7
// 10 11 14 15, the order the adds of adjacent lanes leave them in.
template <bool kFullRange>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* bgr, uint8_t* y, uint16_t* u, uint16_t* v, int width,
                                             const Coefficients& k) {
  // Held in registers: the stores below could otherwise be taken to change k.
  const Weights yw = WeightsOf(k.by, k.gy, k.ry, kLumaConstant<kFullRange>, 1),
                uw = WeightsOf(k.bu, k.gu, k.ru, kChromaConstant, 2), vw = WeightsOf(k.bv, k.gv, k.rv, kChromaConstant, 2);
  const int blocks = Avx2Blocks(width);
  for (int block = 0; block < blocks; ++block) {
    const int x = Avx2Block(block, width);
    __m256i bg[4], r[4], luma[4];
    // Unrolled so that the groups stay in registers.
#pragma GCC unroll 4
    for (int h = 0; h < 4; ++h) {
      EightPixels(bgr + 3 * (x + 8 * h), &bg[h], &r[h]);
      luma[h] = Luma8<kFullRange>(Sums(bg[h], r[h], yw));
    }
    // Dwords after the packs: pixels 0–3 8–11 16–19 24–27 4–7 12–15 20–23 28–31.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(luma[0], luma[1]), _mm256_packs_epi32(luma[2], luma[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    // Adjacent pixels' channels added: samples 0 1 4 5 | 2 3 6 7 of each 16 pixels.
    const __m256i bgPairs[2] = {_mm256_hadd_epi32(bg[0], bg[1]), _mm256_hadd_epi32(bg[2], bg[3])};
    const __m256i rPairs[2] = {_mm256_hadd_epi32(r[0], r[1]), _mm256_hadd_epi32(r[2], r[3])};
    const int kept = Avx2Kept(block, width);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + kept), Kept16<kFullRange>(bgPairs, rPairs, uw));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + kept), Kept16<kFullRange>(bgPairs, rPairs, vw));
  }
  const int end = Avx2End(width);
  LumaPixels(bgr, y, end, width, k);
  ChromaPixels<kFullRange>(bgr, u, v, end / 2, width / 2, k);
}

PLIX_AVX2 __m256i Load16(const uint16_t* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }

// The vertical pass on sixteen kept samples of one plane, as words: ⌊(s + 3t) / 4⌋
// of the outer rows' sum s and the inner rows' t (each below 2^16) as the
// complement of the rounded-up averages of complements, then the rounding and
// the rest of the shift, halved once more so the sum stays within a word.
template <bool kFullRange>
PLIX_AVX2 __m256i Filtered16(const uint16_t* const rows[4], int from) {
  constexpr int shift = kFilterShift<kFullRange>;
  // Complements of sums with the rows' offsets put back.
  const __m256i notOffsets = _mm256_set1_epi16(static_cast<int16_t>(-1 - 2 * kKeptOffset<kFullRange>));
  const __m256i notOuter = _mm256_sub_epi16(notOffsets, _mm256_add_epi16(Load16(rows[0] + from), Load16(rows[3] + from)));
  const __m256i notInner = _mm256_sub_epi16(notOffsets, _mm256_add_epi16(Load16(rows[1] + from), Load16(rows[2] + from)));
  const __m256i quarter = _mm256_xor_si256(_mm256_avg_epu16(_mm256_avg_epu16(notOuter, notInner), notInner),
                                           _mm256_set1_epi16(-1));
  return _mm256_srli_epi16(_mm256_avg_epu16(quarter, _mm256_set1_epi16((1 << (shift - 3)) - 1)), shift - 3);
}

template <bool kFullRange>
__attribute__((target("avx2"))) void FilterRowAvx2(const uint16_t* const u[4], const uint16_t* const v[4],
                                                   uint8_t* uOut, uint8_t* vOut, int count) {
  const int blocks = Avx2Blocks(2 * count);
  for (int block = 0; block < blocks; ++block) {
    const int i = Avx2Block(block, 2 * count) / 2, kept = Avx2Kept(block, 2 * count);
    // Quadwords after the pack and the permute: U 0 1 4 5 8 9 12 13, U 2 3 6 7
    // 10 11 14 15, V likewise; the shuffle puts each in order.
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(Filtered16<kFullRange>(u, kept), Filtered16<kFullRange>(v, kept)),
                                 0xD8),
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12,
                         13, 6, 7, 14, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uOut + i), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vOut + i), _mm256_extracti128_si256(bytes, 1));
  }
  const int end = Avx2End(2 * count) / 2;
  FilterPixels<kFullRange>(u, uOut, end, count);
  FilterPixels<kFullRange>(v, vOut, end, count);
}

template <bool kFullRange>
void Convert(const uint8_t* bgr, size_t bgrStride, int width, int height, const Coefficients& k,
             uint8_t* const planes[3], const int strides[3]) {
  const bool avx2 = CpuHas(InstructionSet::kAvx2);
  const Row convert = avx2 ? RowAvx2<kFullRange> : RowPlain<kFullRange>;
  const FilterRow filter = avx2 ? FilterRowAvx2<kFullRange> : FilterRowPlain<kFullRange>;
  const int samples = width / 2;
  // The kept chroma of the four picture rows each chroma row is filtered from.
  const size_t keptStride = static_cast<size_t>(samples) + kKeptSpare;
  std::vector<uint16_t> kept(8 * keptStride);
  const auto keptRow = [&](int plane, int row) { return kept.data() + ((row % 4) * 2 + plane) * keptStride; };
  const auto rowAt = [&](int row) {
    convert(bgr + static_cast<size_t>(row) * bgrStride, planes[0] + static_cast<ptrdiff_t>(row) * strides[0],
            keptRow(0, row), keptRow(1, row), width, k);
  };
  rowAt(0);
  for (int j = 0; j < height / 2; ++j) {
    // Rows 2j − 1 to 2j + 2, the picture's edge rows standing in for those beyond.
    for (int row = 2 * j + 1; row <= std::min(2 * j + 2, height - 1); ++row) {
      rowAt(row);
    }
    const int rows[4] = {std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, std::min(2 * j + 2, height - 1)};
    const uint16_t* const u[4] = {keptRow(0, rows[0]), keptRow(0, rows[1]), keptRow(0, rows[2]), keptRow(0, rows[3])};
    const uint16_t* const v[4] = {keptRow(1, rows[0]), keptRow(1, rows[1]), keptRow(1, rows[2]), keptRow(1, rows[3])};
    filter(u, v, planes[1] + static_cast<ptrdiff_t>(j) * strides[1], planes[2] + static_cast<ptrdiff_t>(j) * strides[2],
           samples);
  }
}

}  // namespace

bool BgrToYuv420Converts(int format, int width, int height) {
  return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && width > 0 && width % 2 == 0 &&
         height >= kShortest && height % 2 == 0;
}

void BgrToYuv420(const uint8_t* bgr, size_t bgrStride, int width, int height, const VideoColour& colour,
                 uint8_t* const planes[3], const int strides[3]) {
  const Coefficients k = CoefficientsFor(colour);
  (k.fullRange ? Convert<true> : Convert<false>)(bgr, bgrStride, width, height, k, planes, strides);
}

}  // namespace plix
