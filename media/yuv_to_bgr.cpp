#include "media/yuv_to_bgr.hpp"

#include <algorithm>

#include <immintrin.h>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/cpu.hpp"

namespace plix {

namespace {

// swscale's two ways of turning a sample into colour, both set up from the
// stream's matrix and range. Its vector rows multiply samples scaled by 8 by
// 16-bit coefficients and keep the high half; its last two rows of a picture
// look the colour up in tables built from 16.16 coefficients instead.
struct Coefficients {
  // The vector rows' coefficients, as swscale rounds them to 16 bits.
  int16_t yCoeff, yOffset, vr, ub, vg, ug;
  // The tables': luma's step and start, the chroma steps divided by it.
  int64_t cy, yStart, tr, tb, tgu, tgv;
  int tableOffset;
};

int16_t RoundedTo16(int64_t f) {
  const int64_t r = (f + (1 << 15)) >> 16;
  return static_cast<int16_t>(std::clamp<int64_t>(r, -0x7FFF - 1, 0x7FFF));
}

Coefficients CoefficientsFor(const VideoColour& colour) {
  const int* inverse = sws_getCoefficients(colour.matrix);
  int64_t crv = inverse[0], cbu = inverse[1], cgu = -inverse[2], cgv = -inverse[3];
  int64_t cy = 1 << 16, oy = 0;
  if (colour.fullRange) {
    // Integer division, truncating toward zero as swscale's does.
    crv = crv * 224 / 255;
    cbu = cbu * 224 / 255;
    cgu = cgu * 224 / 255;
    cgv = cgv * 224 / 255;
  } else {
    cy = cy * 255 / 219;
    oy = 16 << 16;
  }
  Coefficients c{};
  c.yCoeff = RoundedTo16(cy * (1 << 13));
  c.yOffset = RoundedTo16(oy * (1 << 3));
  c.vr = RoundedTo16(crv * (1 << 13));
  c.ub = RoundedTo16(cbu * (1 << 13));
  c.vg = RoundedTo16(cgv * (1 << 13));
  c.ug = RoundedTo16(cgu * (1 << 13));
  c.cy = cy;
  c.tr = (crv * (1 << 16) + 0x8000) / cy;
  c.tb = (cbu * (1 << 16) + 0x8000) / cy;
  c.tgu = (cgu * (1 << 16) + 0x8000) / cy;
  c.tgv = (cgv * (1 << 16) + 0x8000) / cy;
  c.yStart = -(384LL << 16) - oy + 0x8000;
  c.tableOffset = colour.fullRange ? 384 : 326;
  return c;
}

// The high half of a 16 × 16-bit product, as pmulhw gives it.
int16_t High(int a, int b) { return static_cast<int16_t>((a * b) >> 16); }

// One row's chroma: a chroma row of its own, or the sum of two that it lies between.
struct ChromaRows {
  const uint8_t* u0;
  const uint8_t* v0;
  const uint8_t* u1;  // null for a row of its own
  const uint8_t* v1;
};

// Chroma sample i scaled by 8 less its middle, as the vector rows take it:
// two rows are summed whole, without rounding.
int16_t Chroma8(const uint8_t* c0, const uint8_t* c1, int i) {
  return static_cast<int16_t>((c1 == nullptr ? c0[i] << 3 : (c0[i] + c1[i]) << 2) - 1024);
}

// Pixels from..width of a vector row, one at a time.
void VectorPixels(const uint8_t* y, const ChromaRows& c, uint8_t* bgr, int from, int width, const Coefficients& k) {
  for (int x = from; x < width; ++x) {
    const int u = Chroma8(c.u0, c.u1, x / 2), v = Chroma8(c.v0, c.v1, x / 2);
    const int luma = High((y[x] << 3) - k.yOffset, k.yCoeff);
    const int16_t green = static_cast<int16_t>(High(u, k.ug) + High(v, k.vg));
    bgr[3 * x] = cv::saturate_cast<uint8_t>(static_cast<int16_t>(luma + High(u, k.ub)));
    bgr[3 * x + 1] = cv::saturate_cast<uint8_t>(static_cast<int16_t>(luma + green));
    bgr[3 * x + 2] = cv::saturate_cast<uint8_t>(static_cast<int16_t>(luma + High(v, k.vr)));
  }
}

// A row as swscale's tables make it: two chroma rows averaged with rounding.
void TableRow(const uint8_t* y, const ChromaRows& c, uint8_t* bgr, int width, const Coefficients& k) {
  const auto at = [&](int i) {
    return cv::saturate_cast<uint8_t>(static_cast<int>((k.yStart + static_cast<int64_t>(i) * k.cy) >> 16));
  };
  const auto step = [](int sample, int64_t inc) {
    return static_cast<int>((sample * inc) >> 16) - static_cast<int>(inc >> 9);
  };
  for (int x = 0; x < width; ++x) {
    const int i = x / 2;
    const int u = c.u1 == nullptr ? c.u0[i] : (c.u0[i] + c.u1[i] + 1) >> 1;
    const int v = c.v1 == nullptr ? c.v0[i] : (c.v0[i] + c.v1[i] + 1) >> 1;
    const int base = k.tableOffset + y[x];
    bgr[3 * x] = at(base + step(u, k.tb));
    bgr[3 * x + 1] = at(base + step(u, k.tgu) + step(v, k.tgv));
    bgr[3 * x + 2] = at(base + step(v, k.tr));
  }
}

// Four chroma samples of a row as 16-bit lanes, scaled as Chroma8 does.
__attribute__((always_inline)) inline __m128i Chroma8x4(const uint8_t* c0, const uint8_t* c1, __m128i zero) {
  int32_t word;
  __builtin_memcpy(&word, c0, 4);
  __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
  if (c1 == nullptr) return _mm_sub_epi16(_mm_slli_epi16(s, 3), _mm_set1_epi16(1024));
  __builtin_memcpy(&word, c1, 4);
  s = _mm_add_epi16(s, _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero));
  return _mm_sub_epi16(_mm_slli_epi16(s, 2), _mm_set1_epi16(1024));
}

// A vector row, 8 pixels at a time with SSE2; the last ones one at a time.
void VectorRowSse2(const uint8_t* y, const ChromaRows& c, uint8_t* bgr, int width, const Coefficients& k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i yc = _mm_set1_epi16(k.yCoeff), yo = _mm_set1_epi16(k.yOffset);
  const __m128i ub = _mm_set1_epi16(k.ub), vr = _mm_set1_epi16(k.vr), ug = _mm_set1_epi16(k.ug),
                vg = _mm_set1_epi16(k.vg), top = _mm_set1_epi16(255);
  int x = 0;
  // Each pixel is stored as 4 bytes, its last overwritten by the next: 2 pixels to spare.
  for (; x + 10 <= width; x += 8) {
    const __m128i u = Chroma8x4(c.u0 + x / 2, c.u1 == nullptr ? nullptr : c.u1 + x / 2, zero);
    const __m128i v = Chroma8x4(c.v0 + x / 2, c.v1 == nullptr ? nullptr : c.v1 + x / 2, zero);
    const __m128i blue = _mm_mulhi_epi16(u, ub), red = _mm_mulhi_epi16(v, vr);
    const __m128i green = _mm_add_epi16(_mm_mulhi_epi16(u, ug), _mm_mulhi_epi16(v, vg));
    const __m128i luma = _mm_mulhi_epi16(
        _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), 3),
                      yo),
        yc);
    const auto channel = [&](__m128i term) {
      return _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(luma, _mm_unpacklo_epi16(term, term)), zero), top);
    };
    const __m128i bg = _mm_or_si128(channel(blue), _mm_slli_epi16(channel(green), 8));
    const __m128i r = channel(red);
    __m128i pixels[2] = {_mm_unpacklo_epi16(bg, r), _mm_unpackhi_epi16(bg, r)};
    uint8_t* to = bgr + 3 * x;
    for (__m128i p : pixels) {
      for (int i = 0; i < 4; ++i, to += 3) {
        const int32_t word = _mm_cvtsi128_si32(p);
        __builtin_memcpy(to, &word, 4);
        p = _mm_srli_si128(p, 4);
      }
    }
  }
  VectorPixels(y, c, bgr, x, width, k);
}

#define PLIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Eight chroma samples scaled as Chroma8 does, each in both halves of a 32-bit
// lane: once for each of the two pixels it covers.
PLIX_AVX2 __m256i Chroma8x8(const uint8_t* c0, const uint8_t* c1) {
  __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0)));
  if (c1 == nullptr) {
    s = _mm256_sub_epi32(_mm256_slli_epi32(s, 3), _mm256_set1_epi32(1024));
  } else {
    s = _mm256_add_epi32(s, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1))));
    s = _mm256_sub_epi32(_mm256_slli_epi32(s, 2), _mm256_set1_epi32(1024));
  }
  return _mm256_or_si256(_mm256_and_si256(s, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(s, 16));
}

// Luma plus a chroma term, held to 0…255 as packuswb would.
PLIX_AVX2 __m256i Channel(__m256i luma, __m256i term) {
  return _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(luma, term), _mm256_setzero_si256()),
                          _mm256_set1_epi16(255));
}

// The same row 16 pixels at a time with AVX2.
__attribute__((target("avx2"))) void VectorRowAvx2(const uint8_t* y, const ChromaRows& c, uint8_t* bgr, int width,
                                                   const Coefficients& k) {
  const __m256i yc = _mm256_set1_epi16(k.yCoeff), yo = _mm256_set1_epi16(k.yOffset);
  const __m256i ub = _mm256_set1_epi16(k.ub), vr = _mm256_set1_epi16(k.vr), ug = _mm256_set1_epi16(k.ug),
                vg = _mm256_set1_epi16(k.vg);
  // 4 pixels of 4 bytes packed to 12 in each lane.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  // The last 16-byte store reaches 4 bytes past its pixels: 2 pixels to spare.
  for (; x + 18 <= width; x += 16) {
    const __m256i u = Chroma8x8(c.u0 + x / 2, c.u1 == nullptr ? nullptr : c.u1 + x / 2);
    const __m256i v = Chroma8x8(c.v0 + x / 2, c.v1 == nullptr ? nullptr : c.v1 + x / 2);
    const __m256i luma = _mm256_mulhi_epi16(
        _mm256_sub_epi16(
            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), 3), yo),
        yc);
    const __m256i blue = Channel(luma, _mm256_mulhi_epi16(u, ub)), red = Channel(luma, _mm256_mulhi_epi16(v, vr));
    const __m256i green = Channel(luma, _mm256_add_epi16(_mm256_mulhi_epi16(u, ug), _mm256_mulhi_epi16(v, vg)));
    const __m256i bg = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
    // Pixels 0–3 and 8–11, then 4–7 and 12–15.
    const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bg, red), pack);
    const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bg, red), pack);
    uint8_t* to = bgr + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 24), _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 36), _mm256_extracti128_si256(high, 1));
  }
  VectorPixels(y, c, bgr, x, width, k);
}

// 4:2:0 pictures shorter than this have their chroma rows filtered otherwise.
constexpr int kShortest420 = 8;

bool Is420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

bool YuvToBgrConverts(int format, int width, int height) {
  const bool is422 = format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P;
  return (is422 || (Is420(format) && height % 2 == 0 && height >= kShortest420)) && width % 2 == 0 && width > 0 &&
         height > 0;
}

void YuvToBgr(const uint8_t* const planes[3], const int strides[3], int format, int width, int height,
              const VideoColour& colour, uint8_t* bgr, size_t bgrStride) {
  const Coefficients k = CoefficientsFor(colour);
  const auto vectorRow = CpuHas(InstructionSet::kAvx2) ? VectorRowAvx2 : VectorRowSse2;
  const bool halfHeight = Is420(format);
  const int chromaRows = halfHeight ? height / 2 : height;
  const auto chromaRow = [&](int plane, int row) { return planes[plane] + static_cast<ptrdiff_t>(row) * strides[plane]; };
  for (int row = 0; row < height; ++row) {
    // Upsampled 4:2:0 chroma: even rows between two chroma rows, odd ones on
    // the upper; swscale's filter leaves the first on chroma row 0 and the
    // last between the last two.
    int first = row, second = -1;
    if (halfHeight && row == height - 1) {
      first = chromaRows - 2;
      second = first + 1;
    } else if (halfHeight && row % 2 == 1) {
      first = row / 2;
    } else if (halfHeight && row > 0) {
      first = row / 2 - 1;
      second = first + 1;
    } else if (halfHeight) {
      first = 0;
    }
    const ChromaRows c{chromaRow(1, first), chromaRow(2, first), second < 0 ? nullptr : chromaRow(1, second),
                       second < 0 ? nullptr : chromaRow(2, second)};
    const uint8_t* y = planes[0] + static_cast<ptrdiff_t>(row) * strides[0];
    uint8_t* out = bgr + static_cast<size_t>(row) * bgrStride;
    // swscale converts its last two rows with its plain code, the rest with its vector code.
    if (row >= height - 2) {
      TableRow(y, c, out, width, k);
    } else {
      vectorRow(y, c, out, width, k);
    }
  }
}

}  // namespace plix
