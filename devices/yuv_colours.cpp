// The virtual camera's colours for a v4l2loopback device: BGR to YUYV and I420,
// 16 pixels at a time with SSE2 and 64 with AVX-512 where the processor has it.
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"
#include "devices/yuv_colours.hpp"

namespace plix {

namespace {

int Luma(int b, int g, int r) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
int ChromaU(int b, int g, int r) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
int ChromaV(int b, int g, int r) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

#if CV_SIMD128
// Sixteen pixels' channel widened to 16 bits, in two halves.
struct Wide {
  cv::v_uint16x8 lo, hi;
};

Wide Widen(const cv::v_uint8x16& bytes) {
  Wide wide;
  cv::v_expand(bytes, wide.lo, wide.hi);
  return wide;
}

// Luma of eight pixels; the largest sum, 220 * 255 + 128, fits in 16 unsigned bits.
cv::v_uint16x8 LumaLanes(const cv::v_uint16x8& b, const cv::v_uint16x8& g, const cv::v_uint16x8& r) {
  const cv::v_uint16x8 sum =
      r * cv::v_setall_u16(66) + g * cv::v_setall_u16(129) + b * cv::v_setall_u16(25) + cv::v_setall_u16(128);
  return (sum >> 8) + cv::v_setall_u16(16);
}

cv::v_uint8x16 LumaBytes(const cv::v_uint8x16& b, const cv::v_uint8x16& g, const cv::v_uint8x16& r) {
  const Wide wb = Widen(b), wg = Widen(g), wr = Widen(r);
  return cv::v_pack(LumaLanes(wb.lo, wg.lo, wr.lo), LumaLanes(wb.hi, wg.hi, wr.hi));
}

// Sums of neighbouring pixels: each 16-bit lane of the bytes holds an even and an odd pixel.
cv::v_uint16x8 PairSums(const cv::v_uint8x16& bytes) {
  const cv::v_uint16x8 pairs = cv::v_reinterpret_as_u16(bytes);
  return (pairs & cv::v_setall_u16(0xFF)) + (pairs >> 8);
}

// Chroma of 8 blocks from their mean channels; the sums stay within 16 signed
// bits (at most 112 * 255 + 128 either way) and the shift floors as the scalar one.
cv::v_int16x8 ChromaLanes(const cv::v_uint16x8& b, const cv::v_uint16x8& g, const cv::v_uint16x8& r, short kr,
                          short kg, short kb) {
  const cv::v_int16x8 sum = cv::v_reinterpret_as_s16(r) * cv::v_setall_s16(kr) +
                            cv::v_reinterpret_as_s16(g) * cv::v_setall_s16(kg) +
                            cv::v_reinterpret_as_s16(b) * cv::v_setall_s16(kb) + cv::v_setall_s16(128);
  return (sum >> 8) + cv::v_setall_s16(128);
}

// U and V of 8 blocks, interleaved as U0 V0 U1 V1 ...
cv::v_uint8x16 ChromaPairs(const cv::v_uint16x8& b, const cv::v_uint16x8& g, const cv::v_uint16x8& r) {
  const cv::v_int16x8 u16 = ChromaLanes(b, g, r, -38, -74, 112), v16 = ChromaLanes(b, g, r, 112, -94, -18);
  const cv::v_uint8x16 u = cv::v_pack_u(u16, u16), v = cv::v_pack_u(v16, v16);
  cv::v_uint8x16 uv, unused;
  cv::v_zip(u, v, uv, unused);
  return uv;
}

// The rounded mean of pairs (n = 2, shift 1) or of two rows of pairs (n = 4, shift 2).
cv::v_uint16x8 Mean(const cv::v_uint16x8& sum, int shift) {
  return (sum + cv::v_setall_u16(static_cast<ushort>(1 << (shift - 1)))) >> shift;
}
#endif

constexpr int kVectorPixels = 16;

// One row of YUYV: 2 * width bytes.
__attribute__((flatten)) void YuyvRow(const uchar* bgr, int width, uchar* out) {
  int x = 0;
#if CV_SIMD128
  for (; x + kVectorPixels <= width; x += kVectorPixels) {
    cv::v_uint8x16 b, g, r;
    cv::v_load_deinterleave(bgr + 3 * x, b, g, r);
    const cv::v_uint8x16 y = LumaBytes(b, g, r);
    const cv::v_uint8x16 uv = ChromaPairs(Mean(PairSums(b), 1), Mean(PairSums(g), 1), Mean(PairSums(r), 1));
    cv::v_uint8x16 first, second;
    cv::v_zip(y, uv, first, second);
    cv::v_store(out + 2 * x, first);
    cv::v_store(out + 2 * x + kVectorPixels, second);
  }
#endif
  for (; x < width; x += 2) {
    const uchar* p = bgr + 3 * x;
    const int b = (p[0] + p[3] + 1) >> 1, g = (p[1] + p[4] + 1) >> 1, r = (p[2] + p[5] + 1) >> 1;
    uchar* o = out + 2 * x;
    o[0] = static_cast<uchar>(Luma(p[0], p[1], p[2]));
    o[1] = static_cast<uchar>(ChromaU(b, g, r));
    o[2] = static_cast<uchar>(Luma(p[3], p[4], p[5]));
    o[3] = static_cast<uchar>(ChromaV(b, g, r));
  }
}

__attribute__((flatten)) void LumaRow(const uchar* bgr, int width, uchar* out) {
  int x = 0;
#if CV_SIMD128
  for (; x + kVectorPixels <= width; x += kVectorPixels) {
    cv::v_uint8x16 b, g, r;
    cv::v_load_deinterleave(bgr + 3 * x, b, g, r);
    cv::v_store(out + x, LumaBytes(b, g, r));
  }
#endif
  for (; x < width; ++x) out[x] = static_cast<uchar>(Luma(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]));
}

// U and V of two rows, width / 2 samples each.
__attribute__((flatten)) void ChromaRows(const uchar* top, const uchar* bottom, int width, uchar* u, uchar* v) {
  int x = 0;
#if CV_SIMD128
  for (; x + kVectorPixels <= width; x += kVectorPixels) {
    cv::v_uint8x16 b0, g0, r0, b1, g1, r1;
    cv::v_load_deinterleave(top + 3 * x, b0, g0, r0);
    cv::v_load_deinterleave(bottom + 3 * x, b1, g1, r1);
    const cv::v_uint8x16 uv = ChromaPairs(Mean(PairSums(b0) + PairSums(b1), 2), Mean(PairSums(g0) + PairSums(g1), 2),
                                          Mean(PairSums(r0) + PairSums(r1), 2));
    // Split the interleaved pairs into the two planes.
    uchar pairs[kVectorPixels];
    cv::v_store(pairs, uv);
    for (int i = 0; i < kVectorPixels / 2; ++i) {
      u[x / 2 + i] = pairs[2 * i];
      v[x / 2 + i] = pairs[2 * i + 1];
    }
  }
#endif
  for (; x < width; x += 2) {
    const uchar* p = top + 3 * x;
    const uchar* q = bottom + 3 * x;
    const int b = (p[0] + p[3] + q[0] + q[3] + 2) >> 2;
    const int g = (p[1] + p[4] + q[1] + q[4] + 2) >> 2;
    const int r = (p[2] + p[5] + q[2] + q[5] + 2) >> 2;
    u[x / 2] = static_cast<uchar>(ChromaU(b, g, r));
    v[x / 2] = static_cast<uchar>(ChromaV(b, g, r));
  }
}

#if defined(__x86_64__)
#define PLIX_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr int kWidePixels = 64;
// Every lane: the masked forms, unlike the plain ones, start from no undefined register.
constexpr __mmask64 kAll = ~__mmask64{0};

// Byte indices for the permutes, made once: the deinterleave of 64 pixels'
// channels, and the orders of the packed results in the output.
struct WideTables {
  uchar low[3][64], high[3][64];  // channel c of pixel i at 3i + c: in the first 128 bytes, or the last 64
  uint64_t highMask[3];
  uchar yuyv[2][64];  // output bytes from (packed Y, packed U and V)
  uchar luma[64];     // pixel order from packed Y
  uchar chroma[64];   // U then V in block order, from packed U and V
  WideTables() {
    for (int c = 0; c < 3; ++c) {
      highMask[c] = 0;
      for (int i = 0; i < 64; ++i) {
        const int at = 3 * i + c;
        low[c][i] = static_cast<uchar>(at & 127);
        high[c][i] = static_cast<uchar>(at >= 128 ? at - 128 : 0);
        if (at >= 128) highMask[c] |= uint64_t{1} << i;
      }
    }
    // Packing 16-bit halves lo and hi works per 128-bit lane: lane k holds lo's
    // values 8k to 8k + 7, then hi's.
    auto packedY = [](int i) { return 16 * ((i % 32) / 8) + 8 * (i / 32) + i % 8; };
    auto packedU = [](int j) { return 16 * (j / 8) + j % 8; };
    for (int i = 0; i < 64; ++i) luma[i] = static_cast<uchar>(packedY(i));
    for (int j = 0; j < 32; ++j) {
      chroma[j] = static_cast<uchar>(packedU(j));
      chroma[32 + j] = static_cast<uchar>(packedU(j) + 8);
    }
    for (int half = 0; half < 2; ++half) {
      for (int k = 0; k < 16; ++k) {
        const int j = 16 * half + k;
        yuyv[half][4 * k] = static_cast<uchar>(packedY(2 * j));
        yuyv[half][4 * k + 1] = static_cast<uchar>(64 + packedU(j));
        yuyv[half][4 * k + 2] = static_cast<uchar>(packedY(2 * j + 1));
        yuyv[half][4 * k + 3] = static_cast<uchar>(64 + packedU(j) + 8);
      }
    }
  }
};

const WideTables& Tables() {
  static const WideTables tables;
  return tables;
}

struct WideChannels {
  __m512i b, g, r;
};

PLIX_VBMI inline __m512i Index(const uchar* bytes) { return _mm512_loadu_si512(bytes); }

PLIX_VBMI inline WideChannels LoadChannels(const uchar* bgr, const WideTables& t) {
  const __m512i first = _mm512_loadu_si512(bgr), second = _mm512_loadu_si512(bgr + 64),
                third = _mm512_loadu_si512(bgr + 128);
  __m512i channel[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    const __m512i low = _mm512_permutex2var_epi8(first, Index(t.low[c]), second);
    channel[c] = _mm512_mask_permutexvar_epi8(low, t.highMask[c], Index(t.high[c]), third);
  }
  return {channel[0], channel[1], channel[2]};
}

PLIX_VBMI inline __m512i Lo16(__m512i bytes) { return _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, bytes, 0)); }
PLIX_VBMI inline __m512i Hi16(__m512i bytes) { return _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, bytes, 1)); }

// As LumaLanes, on 32 pixels.
PLIX_VBMI inline __m512i WideLuma(__m512i b, __m512i g, __m512i r) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(66)), _mm512_mullo_epi16(g, _mm512_set1_epi16(129))),
      _mm512_add_epi16(_mm512_mullo_epi16(b, _mm512_set1_epi16(25)), _mm512_set1_epi16(128)));
  return _mm512_add_epi16(_mm512_srli_epi16(sum, 8), _mm512_set1_epi16(16));
}

// Luma of 64 pixels, packed: see WideTables.
PLIX_VBMI inline __m512i PackedLuma(const WideChannels& p) {
  return _mm512_packus_epi16(WideLuma(Lo16(p.b), Lo16(p.g), Lo16(p.r)), WideLuma(Hi16(p.b), Hi16(p.g), Hi16(p.r)));
}

// Sums of 32 neighbouring pairs.
PLIX_VBMI inline __m512i WidePairSums(__m512i bytes) {
  return _mm512_add_epi16(_mm512_and_si512(bytes, _mm512_set1_epi16(0xFF)), _mm512_srli_epi16(bytes, 8));
}

// As ChromaLanes, on 32 blocks.
PLIX_VBMI inline __m512i WideChroma(__m512i b, __m512i g, __m512i r, short kr, short kg, short kb) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(kr)), _mm512_mullo_epi16(g, _mm512_set1_epi16(kg))),
      _mm512_add_epi16(_mm512_mullo_epi16(b, _mm512_set1_epi16(kb)), _mm512_set1_epi16(128)));
  return _mm512_add_epi16(_mm512_srai_epi16(sum, 8), _mm512_set1_epi16(128));
}

// U and V of 32 blocks from their channel sums over n pixels (shift: log2 n), packed: see WideTables.
PLIX_VBMI inline __m512i PackedChroma(__m512i b, __m512i g, __m512i r, int shift) {
  const __m512i half = _mm512_set1_epi16(static_cast<short>(1 << (shift - 1)));
  const __m128i count = _mm_cvtsi32_si128(shift);
  b = _mm512_srl_epi16(_mm512_add_epi16(b, half), count);
  g = _mm512_srl_epi16(_mm512_add_epi16(g, half), count);
  r = _mm512_srl_epi16(_mm512_add_epi16(r, half), count);
  return _mm512_packus_epi16(WideChroma(b, g, r, -38, -74, 112), WideChroma(b, g, r, 112, -94, -18));
}

PLIX_VBMI void YuyvRowVbmi(const uchar* bgr, int width, uchar* out) {
  const WideTables& t = Tables();
  int x = 0;
  for (; x + kWidePixels <= width; x += kWidePixels) {
    const WideChannels p = LoadChannels(bgr + 3 * x, t);
    const __m512i y = PackedLuma(p);
    const __m512i uv = PackedChroma(WidePairSums(p.b), WidePairSums(p.g), WidePairSums(p.r), 1);
    _mm512_storeu_si512(out + 2 * x, _mm512_permutex2var_epi8(y, Index(t.yuyv[0]), uv));
    _mm512_storeu_si512(out + 2 * x + 64, _mm512_permutex2var_epi8(y, Index(t.yuyv[1]), uv));
  }
  YuyvRow(bgr + 3 * x, width - x, out + 2 * x);
}

PLIX_VBMI void LumaRowVbmi(const uchar* bgr, int width, uchar* out) {
  const WideTables& t = Tables();
  int x = 0;
  for (; x + kWidePixels <= width; x += kWidePixels) {
    _mm512_storeu_si512(out + x, _mm512_maskz_permutexvar_epi8(kAll, Index(t.luma), PackedLuma(LoadChannels(bgr + 3 * x, t))));
  }
  LumaRow(bgr + 3 * x, width - x, out + x);
}

PLIX_VBMI void ChromaRowsVbmi(const uchar* top, const uchar* bottom, int width, uchar* u, uchar* v) {
  const WideTables& t = Tables();
  int x = 0;
  for (; x + kWidePixels <= width; x += kWidePixels) {
    const WideChannels p = LoadChannels(top + 3 * x, t), q = LoadChannels(bottom + 3 * x, t);
    const __m512i uv = PackedChroma(_mm512_add_epi16(WidePairSums(p.b), WidePairSums(q.b)),
                                    _mm512_add_epi16(WidePairSums(p.g), WidePairSums(q.g)),
                                    _mm512_add_epi16(WidePairSums(p.r), WidePairSums(q.r)), 2);
    const __m512i planes = _mm512_maskz_permutexvar_epi8(kAll, Index(t.chroma), uv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x / 2), _mm512_maskz_extracti64x4_epi64(0xF, planes, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x / 2), _mm512_maskz_extracti64x4_epi64(0xF, planes, 1));
  }
  ChromaRows(top + 3 * x, bottom + 3 * x, width - x, u + x / 2, v + x / 2);
}
#endif

// The row functions of one path.
struct RowFunctions {
  void (*yuyv)(const uchar*, int, uchar*);
  void (*luma)(const uchar*, int, uchar*);
  void (*chroma)(const uchar*, const uchar*, int, uchar*, uchar*);
};

// The plain rows, or AVX-512's where CpuHas allows it.
RowFunctions Rows() {
  RowFunctions rows = {YuyvRow, LumaRow, ChromaRows};
#if defined(__x86_64__)
  if (CpuHas(InstructionSet::kAvx512Vbmi)) rows = {YuyvRowVbmi, LumaRowVbmi, ChromaRowsVbmi};
#endif
  return rows;
}

}  // namespace

void BgrToYuyv(const cv::Mat& frame, uchar* out) {
  const RowFunctions rows = Rows();
  for (int y = 0; y < frame.rows; ++y) rows.yuyv(frame.ptr<uchar>(y), frame.cols, out + 2 * frame.cols * y);
}

void BgrToI420(const cv::Mat& frame, uchar* out) {
  const RowFunctions rows = Rows();
  const int w = frame.cols, h = frame.rows;
  uchar* u = out + w * h;
  uchar* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h; ++y) rows.luma(frame.ptr<uchar>(y), w, out + w * y);
  for (int y = 0; y < h; y += 2) {
    rows.chroma(frame.ptr<uchar>(y), frame.ptr<uchar>(y + 1), w, u + (w / 2) * (y / 2), v + (w / 2) * (y / 2));
  }
}

}  // namespace plix
