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

// The same for chroma, from the sum over two pixels.
int Chroma15(int sum, bool fullRange) {
  const int v = std::min(((sum + (256 << kShift) + (1 << (kShift - 6))) >> (kShift - 5)) * 2, (1 << 15) - 1);
  return fullRange ? (std::min(v, 30775) * 4663 - 9289992) >> 12 : v;
}

// Pixels from..width of a row's luma, one at a time.
void LumaPixels(const uint8_t* bgr, uint8_t* y, int from, int width, const Coefficients& k) {
  for (int x = from; x < width; ++x) {
    const uint8_t* p = bgr + 3 * x;
    y[x] = cv::saturate_cast<uint8_t>((Luma15(k.ry * p[2] + k.gy * p[1] + k.by * p[0], k.fullRange) + 64) >> 7);
  }
}

// Chroma samples from..count of a row at 15 bits, each from a pair of pixels.
void ChromaPixels(const uint8_t* bgr, int32_t* u, int32_t* v, int from, int count, const Coefficients& k) {
  for (int i = from; i < count; ++i) {
    const uint8_t* p = bgr + 6 * i;
    const int b = p[0] + p[3], g = p[1] + p[4], r = p[2] + p[5];
    u[i] = Chroma15(k.ru * r + k.gu * g + k.bu * b, k.fullRange);
    v[i] = Chroma15(k.rv * r + k.gv * g + k.bv * b, k.fullRange);
  }
}

// A chroma row from the 15-bit samples of four picture rows: swscale's weights
// 512, 1536, 1536, 512 with its rounding 64 << 12, over 2^19, are these.
uint8_t Filtered(int32_t a, int32_t b, int32_t c, int32_t d) { return cv::saturate_cast<uint8_t>((a + 3 * (b + c) + d + 512) >> 10); }

void FilterPixels(const int32_t* const rows[4], uint8_t* out, int from, int count) {
  for (int i = from; i < count; ++i) out[i] = Filtered(rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
}

// A picture row's luma, and its chroma at 15 bits.
using Row = void (*)(const uint8_t* bgr, uint8_t* y, int32_t* u, int32_t* v, int width, const Coefficients& k);
using FilterRow = void (*)(const int32_t* const rows[4], uint8_t* out, int count);

void FilterRowPlain(const int32_t* const rows[4], uint8_t* out, int count) { FilterPixels(rows, out, 0, count); }

void RowPlain(const uint8_t* bgr, uint8_t* y, int32_t* u, int32_t* v, int width, const Coefficients& k) {
  LumaPixels(bgr, y, 0, width, k);
  ChromaPixels(bgr, u, v, 0, width / 2, k);
}

#define PLIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Eight pixels from 28 readable bytes, each in a 32-bit lane: (B, G) as two
// 16-bit halves in *bg, (R, 0) in *r.
PLIX_AVX2 void EightPixels(const uint8_t* bgr, __m256i* bg, __m256i* r) {
  const __m256i raw = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 12)), 1);
  *bg = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1,
                                                  -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  *r = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1,
                                                 -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
}

// One output's coefficients as EightPixels' lanes take them.
struct Weights {
  __m256i bg, r;
};

PLIX_AVX2 Weights WeightsOf(int cb, int cg, int cr) {
  return {_mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(cg) << 16) | (cb & 0xFFFF))),
          _mm256_set1_epi32(cr & 0xFFFF)};
}

// The weighted sums of eight pixels' channels.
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

// Luma15 in full range, and Chroma15, on eight sums.
PLIX_AVX2 __m256i FullLuma15x8(__m256i sum) {
  const __m256i v = _mm256_min_epi32(
      _mm256_slli_epi32(
          _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((32 << (kShift - 1)) + (1 << (kShift - 7)))),
                            kShift - 6),
          1),
      _mm256_set1_epi32((1 << 15) - 1));
  return Stretched(v, 30189, 19077, 39057361, 14);
}

PLIX_AVX2 __m256i Chroma15x8(__m256i sum, bool fullRange) {
  const __m256i v = _mm256_min_epi32(
      _mm256_slli_epi32(
          _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((256 << kShift) + (1 << (kShift - 6)))),
                            kShift - 5),
          1),
      _mm256_set1_epi32((1 << 15) - 1));
  return fullRange ? Stretched(v, 30775, 4663, 9289992, 12) : v;
}

// The sums of sixteen pixels' channels, adjacent pixels' added: lanes hold
// samples 0 1 4 5 | 2 3 6 7 after the adds, put in order by the permute.
PLIX_AVX2 __m256i Pairs(const __m256i bg[2], const __m256i r[2], const Weights& w) {
  return _mm256_permute4x64_epi64(_mm256_hadd_epi32(Sums(bg[0], r[0], w), Sums(bg[1], r[1], w)), 0xD8);
}

// A row's luma and chroma together, 16 pixels at a time, each loaded once.
template <bool kFullRange>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* bgr, uint8_t* y, int32_t* u, int32_t* v, int width,
                                             const Coefficients& k) {
  // Held in registers: the stores below could otherwise be taken to change k.
  const Weights yw = WeightsOf(k.by, k.gy, k.ry), uw = WeightsOf(k.bu, k.gu, k.ru), vw = WeightsOf(k.bv, k.gv, k.rv);
  int x = 0;
  // Loads reach 4 bytes past the pixels: 2 pixels to spare.
  for (; x + 18 <= width; x += 16) {
    __m256i bg[2], r[2], luma[2];
    for (int h = 0; h < 2; ++h) {
      EightPixels(bgr + 3 * (x + 8 * h), &bg[h], &r[h]);
      const __m256i sum = Sums(bg[h], r[h], yw);
      if constexpr (kFullRange) {
        luma[h] = _mm256_srai_epi32(_mm256_add_epi32(FullLuma15x8(sum), _mm256_set1_epi32(64)), 7);
      } else {
        // Limited range never reaches Luma15's cap, and its two shifts with
        // the rounding between them come to one.
        luma[h] = _mm256_srai_epi32(
            _mm256_add_epi32(sum, _mm256_set1_epi32((32 << (kShift - 1)) + (1 << (kShift - 7)) + (1 << 14))), 15);
      }
    }
    // Lane order after the packs: 0–3 8–11 4–7 12–15, put right by the permute.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(luma[0], luma[1]), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x / 2), Chroma15x8(Pairs(bg, r, uw), kFullRange));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x / 2), Chroma15x8(Pairs(bg, r, vw), kFullRange));
  }
  LumaPixels(bgr, y, x, width, k);
  ChromaPixels(bgr, u, v, x / 2, width / 2, k);
}

void RowAvx2Either(const uint8_t* bgr, uint8_t* y, int32_t* u, int32_t* v, int width, const Coefficients& k) {
  (k.fullRange ? RowAvx2<true> : RowAvx2<false>)(bgr, y, u, v, width, k);
}

PLIX_AVX2 __m256i Load8(const int32_t* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }

__attribute__((target("avx2"))) void FilterRowAvx2(const int32_t* const rows[4], uint8_t* out, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
      const int from = i + 8 * h;
      const __m256i middle = _mm256_add_epi32(Load8(rows[1] + from), Load8(rows[2] + from));
      const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(Load8(rows[0] + from), Load8(rows[3] + from)),
                                           _mm256_add_epi32(middle, _mm256_add_epi32(middle, middle)));
      halves[h] = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10);
    }
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(halves[0], halves[1]), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  FilterPixels(rows, out, i, count);
}

}  // namespace

bool BgrToYuv420Converts(int format, int width, int height) {
  return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && width > 0 && width % 2 == 0 &&
         height >= kShortest && height % 2 == 0;
}

void BgrToYuv420(const uint8_t* bgr, size_t bgrStride, int width, int height, const VideoColour& colour,
                 uint8_t* const planes[3], const int strides[3]) {
  const Coefficients k = CoefficientsFor(colour);
  const bool avx2 = CpuHas(InstructionSet::kAvx2);
  const Row convert = avx2 ? RowAvx2Either : RowPlain;
  const FilterRow filter = avx2 ? FilterRowAvx2 : FilterRowPlain;
  const int samples = width / 2;
  // The 15-bit chroma of the four picture rows each chroma row is filtered from.
  std::vector<int32_t> kept(static_cast<size_t>(8) * samples);
  const auto keptRow = [&](int plane, int row) { return kept.data() + static_cast<size_t>((row % 4) * 2 + plane) * samples; };
  const auto rowOf = [&](int row) { return bgr + static_cast<size_t>(row) * bgrStride; };
  const auto rowAt = [&](int row) {
    convert(rowOf(row), planes[0] + static_cast<ptrdiff_t>(row) * strides[0], keptRow(0, row), keptRow(1, row), width,
            k);
  };
  rowAt(0);
  for (int j = 0; j < height / 2; ++j) {
    // Rows 2j − 1 to 2j + 2, the picture's edge rows standing in for those beyond.
    for (int row = 2 * j + 1; row <= std::min(2 * j + 2, height - 1); ++row) {
      rowAt(row);
    }
    const int rows[4] = {std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, std::min(2 * j + 2, height - 1)};
    for (int plane = 0; plane < 2; ++plane) {
      const int32_t* const from[4] = {keptRow(plane, rows[0]), keptRow(plane, rows[1]), keptRow(plane, rows[2]),
                                      keptRow(plane, rows[3])};
      filter(from, planes[1 + plane] + static_cast<ptrdiff_t>(j) * strides[1 + plane], samples);
    }
  }
}

}  // namespace plix
