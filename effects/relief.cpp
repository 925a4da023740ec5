#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

#include "base/cpu.hpp"
#include "effects/effects.hpp"
#include "effects/relief_kernels.hpp"

// The kernels' short loops over registers carry "#pragma GCC unroll", so that
// their arrays of registers never go through memory.

namespace plix {
namespace relief {
namespace {

// The weights of channels 0, 1 and 2 in the sketch grey.
constexpr double kWeight[3] = {0.299, 0.587, 0.114};

// For each gradient index, 255 minus the gradient, with the truncation and cap
// of the sketch's own definition; and for each channel, that times the
// channel's weight, the double product of the definition.
struct GreyTerms {
  uchar complement[256];
  double term[3][256];
};

GreyTerms MakeGreyTerms() {
  GreyTerms t{};
  for (int index = 0; index < 256; ++index) {
    int gradient = static_cast<int>(16.0 * std::sqrt(static_cast<double>(index)));
    if (gradient > 255) gradient = 255;
    t.complement[index] = static_cast<uchar>(255 - gradient);
    for (int c = 0; c < 3; ++c) t.term[c][index] = t.complement[index] * kWeight[c];
  }
  return t;
}

const GreyTerms kGreyTerms = MakeGreyTerms();

// The grey of one pixel from its three channel indices.
inline uchar Grey(const uchar* index) {
  // Blue and green are summed first, then red: the order fixes the last bit,
  // and the truncation of sums that fall just below an integer.
  const double s = (kGreyTerms.term[0][index[0]] + kGreyTerms.term[1][index[1]]) +
                   kGreyTerms.term[2][index[2]];
  return static_cast<uchar>(static_cast<int>(s));
}

// Where byte j of the 48 bytes b, g, r, b, g, r, ... of 16 pixels goes: the
// pattern of chunk k for channel c picks the bytes of that channel found in
// chunk k, and the spread pattern of chunk k repeats each grey three times.
struct ShufflePatterns {
  char channel[3][3][16];
  char spread[3][16];
};

constexpr ShufflePatterns MakeShufflePatterns() {
  ShufflePatterns p{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      for (int x = 0; x < 16; ++x) {
        const int byte = 3 * x + c - 16 * k;
        p.channel[c][k][x] = static_cast<char>(byte >= 0 && byte < 16 ? byte : -1);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 16; ++j) p.spread[k][j] = static_cast<char>((16 * k + j) / 3);
  }
  return p;
}

constexpr ShufflePatterns kPatterns = MakeShufflePatterns();

// The same for 64 pixels in three 64-byte registers: channel c takes the bytes
// of the first two registers by firstTwo[c] and those of the third, at the
// positions marked in fromThird[c], by third[c].
struct PermutePatterns {
  char firstTwo[3][64];
  char third[3][64];
  uint64_t fromThird[3];
  char spread[3][64];
};

constexpr PermutePatterns MakePermutePatterns() {
  PermutePatterns p{};
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x < 64; ++x) {
      const int byte = 3 * x + c;
      p.firstTwo[c][x] = static_cast<char>(byte < 128 ? byte : 0);
      p.third[c][x] = static_cast<char>(byte < 128 ? 0 : byte - 128);
      if (byte >= 128) p.fromThird[c] |= uint64_t{1} << x;
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 64; ++j) p.spread[k][j] = static_cast<char>((64 * k + j) / 3);
  }
  return p;
}

constexpr PermutePatterns kPermutePatterns = MakePermutePatterns();

PLIX_AVX512 void PermuteDeinterleave(const __m512i (&bytes)[3], __m512i (&channel)[3]) {
  #pragma GCC unroll 8
  for (int c = 0; c < 3; ++c) {
    const __m512i firstTwo =
        _mm512_permutex2var_epi8(bytes[0], _mm512_loadu_si512(kPermutePatterns.firstTwo[c]), bytes[1]);
    channel[c] = _mm512_mask_permutexvar_epi8(firstTwo, kPermutePatterns.fromThird[c],
                                              _mm512_loadu_si512(kPermutePatterns.third[c]), bytes[2]);
  }
}

PLIX_AVX512 void PermuteSpread(__m512i grey, __m512i (&bytes)[3]) {
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) {
    bytes[k] = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_loadu_si512(kPermutePatterns.spread[k]), grey);
  }
}

// Bytes b, g, r, b, g, r, ... of a block's pixels to their channels: byte x
// of channel[c] is byte 3x + c of the block (of each group of 16 pixels with 16-byte steps).
template <class O>
void Deinterleave(const typename O::V (&bytes)[3], typename O::V (&channel)[3]) {
  if constexpr (O::kPermutes) {
    PermuteDeinterleave(bytes, channel);
  } else if constexpr (O::kShuffles) {
    #pragma GCC unroll 8
    for (int c = 0; c < 3; ++c) {
      channel[c] = O::Or(O::Or(O::Shuffle(bytes[0], O::Pattern(kPatterns.channel[c][0])),
                               O::Shuffle(bytes[1], O::Pattern(kPatterns.channel[c][1]))),
                         O::Shuffle(bytes[2], O::Pattern(kPatterns.channel[c][2])));
    }
  } else {
    uchar all[48];
    #pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) O::Store(all + 16 * k, bytes[k]);
    cv::v_uint8x16 c0, c1, c2;
    cv::v_load_deinterleave(all, c0, c1, c2);
    channel[0] = c0.val;
    channel[1] = c1.val;
    channel[2] = c2.val;
  }
}

// Each grey three times over: byte j of the block (or of each group) is grey j / 3.
template <class O>
void Spread(typename O::V grey, typename O::V (&bytes)[3]) {
  if constexpr (O::kPermutes) {
    PermuteSpread(grey, bytes);
  } else if constexpr (O::kShuffles) {
    #pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) bytes[k] = O::Shuffle(grey, O::Pattern(kPatterns.spread[k]));
  } else {
    // Spread every grey over a 32-bit lane of its own, then build each output
    // vector from two sets of four lanes: byte j belongs to pixel j / 3, which is
    // the pixel of its lane's first byte or the next one.
    const __m128i pairs0 = _mm_unpacklo_epi8(grey, grey), pairs1 = _mm_unpackhi_epi8(grey, grey);
    const __m128 q0 = _mm_castsi128_ps(_mm_unpacklo_epi16(pairs0, pairs0));  // greys 0-3
    const __m128 q1 = _mm_castsi128_ps(_mm_unpackhi_epi16(pairs0, pairs0));  // 4-7
    const __m128 q2 = _mm_castsi128_ps(_mm_unpacklo_epi16(pairs1, pairs1));  // 8-11
    const __m128 q3 = _mm_castsi128_ps(_mm_unpackhi_epi16(pairs1, pairs1));  // 12-15
    const __m128 first0 = _mm_shuffle_ps(q0, _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(0, 0, 2, 2)),
                                         _MM_SHUFFLE(2, 0, 1, 0));  // 0 1 2 4
    const __m128 next0 = _mm_shuffle_ps(q0, _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(1, 1, 3, 3)),
                                        _MM_SHUFFLE(2, 0, 2, 1));  // 1 2 3 5
    const __m128 first1 = _mm_shuffle_ps(q1, q2, _MM_SHUFFLE(1, 0, 2, 1));  // 5 6 8 9
    const __m128 next1 = _mm_shuffle_ps(q1, q2, _MM_SHUFFLE(2, 1, 3, 2));   // 6 7 9 10
    const __m128 first2 = _mm_shuffle_ps(_mm_shuffle_ps(q2, q3, _MM_SHUFFLE(0, 0, 2, 2)), q3,
                                         _MM_SHUFFLE(2, 1, 2, 0));  // 10 12 13 14
    const __m128 next2 = _mm_shuffle_ps(_mm_shuffle_ps(q2, q3, _MM_SHUFFLE(1, 1, 3, 3)), q3,
                                        _MM_SHUFFLE(3, 2, 2, 0));  // 11 13 14 15
    // The bytes of each lane that belong to its first pixel.
    const __m128i own0 = _mm_setr_epi32(0xFFFFFF, 0xFFFF, 0xFF, 0xFFFFFF);
    const __m128i own1 = _mm_setr_epi32(0xFFFF, 0xFF, 0xFFFFFF, 0xFFFF);
    const __m128i own2 = _mm_setr_epi32(0xFF, 0xFFFFFF, 0xFFFF, 0xFF);
    const auto pick = [](__m128i own, __m128 first, __m128 next) {
      return _mm_or_si128(_mm_and_si128(own, _mm_castps_si128(first)),
                          _mm_andnot_si128(own, _mm_castps_si128(next)));
    };
    bytes[0] = pick(own0, first0, next0);
    bytes[1] = pick(own1, first1, next1);
    bytes[2] = pick(own2, first2, next2);
  }
}

// Each 4-byte pixel's grey, the low byte of its 32-bit lane whose other bytes
// are 0, into its bytes 0, 1 and 2, and byte 3 of the pixel from `alphaFrom`.
template <class O>
typename O::V Spread4(typename O::V grey, typename O::V alphaFrom) {
  using V = typename O::V;
  const V alpha = O::And(alphaFrom, O::Dwords(static_cast<int>(0xFF000000u)));
  if constexpr (O::kShuffles) {
    static constexpr char kThrice[16] = {0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1};
    return O::Or(O::Shuffle(grey, O::Pattern(kThrice)), alpha);
  } else {
    const V twice = O::Or(grey, O::template ShiftLeft32<8>(grey));
    return O::Or(O::Or(twice, O::template ShiftLeft32<16>(grey)), alpha);
  }
}

// How the sketch greys of 64 pixels are gathered for eight at a time: pixels
// 8j .. 8j+7 take channel c from byte 8i of quadword i of the permute of the
// register pair j < 3 ? (0, 1) : (1, 2) by spread[j][c]; then the eight vectors
// of greys, each grey alone in its quadword, are packed pairwise by pack[0],
// [1] and [2] until the 64 greys stand in pixel order.
struct GreyPatterns {
  char spread[8][3][64];
  char pack[3][64];
};

constexpr GreyPatterns MakeGreyPatterns() {
  GreyPatterns p{};
  for (int pixel = 0; pixel < 64; ++pixel) {
    const int j = pixel / 8, first = j < 3 ? 0 : 64;
    for (int c = 0; c < 3; ++c) p.spread[j][c][8 * (pixel % 8)] = static_cast<char>(3 * pixel + c - first);
  }
  // Level l joins runs of 8 << l greys from two vectors, each run at the start of its vector.
  for (int level = 0; level < 3; ++level) {
    const int run = 8 << level;
    for (int x = 0; x < 2 * run; ++x) {
      const int from = x < run ? 0 : 64, at = x % run;
      p.pack[level][x] = static_cast<char>(from + (level == 0 ? 8 * at : at));
    }
  }
  return p;
}

constexpr GreyPatterns kGreyPatterns = MakeGreyPatterns();

// The sketch greys of 64 pixels from their channel indices, worked out with the
// same double arithmetic as Grey, eight pixels at a time. Zero-masking forms
// with every lane kept stand for plain ones that GCC 12 warns about.
PLIX_AVX512 __m512i VectorGreys(const __m512i (&index)[3]) {
  // 255 - gradient for every index: the byte permutes look up 128 entries at a
  // time, chosen by the index's top bit.
  const __m512i* table = reinterpret_cast<const __m512i*>(kGreyTerms.complement);
  __m512i complement[3];
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(table), index[k], _mm512_loadu_si512(table + 1));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(table + 2), index[k], _mm512_loadu_si512(table + 3));
    complement[k] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(index[k]), low, high);
  }
  constexpr __mmask64 kLowBytes = 0x0101010101010101;
  __m512i greys[8];
  #pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const __m512i first = complement[j < 3 ? 0 : 1], second = complement[j < 3 ? 1 : 2];
    __m512d term[3];
    #pragma GCC unroll 8
    for (int c = 0; c < 3; ++c) {
      const __m512i pattern = _mm512_loadu_si512(kGreyPatterns.spread[j][c]);
      const __m512i value = _mm512_maskz_permutex2var_epi8(kLowBytes, first, pattern, second);
      term[c] = _mm512_mul_pd(_mm512_maskz_cvtepi64_pd(0xFF, value), _mm512_set1_pd(kWeight[c]));
    }
    // Blue and green first, then red, as in Grey.
    greys[j] = _mm512_maskz_cvttpd_epi64(0xFF, _mm512_add_pd(_mm512_add_pd(term[0], term[1]), term[2]));
  }
  #pragma GCC unroll 8
  for (int level = 0, count = 8; level < 3; ++level, count /= 2) {
    const __m512i pattern = _mm512_loadu_si512(kGreyPatterns.pack[level]);
    #pragma GCC unroll 8
    for (int j = 0; j < count / 2; ++j) greys[j] = _mm512_permutex2var_epi8(greys[2 * j], pattern, greys[2 * j + 1]);
  }
  return greys[0];
}

// A block reads its pixels and the one after them from `row`, and the pixels
// under them from `below`; every read comes before the first write to `out`,
// which may therefore be `row` itself.
template <class O>
void SketchBlock(const uchar* row, const uchar* below, uchar* out) {
  using V = typename O::V;
  constexpr int kPixels = O::kPixels;
  V index[3];
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) {
    const uchar* here = row + O::kStep * k;
    index[k] = SketchIndex<O>(O::Load(here), O::Load(here + 3), O::Load(below + O::kStep * k));
  }
  V grey;
  if constexpr (O::kByteTables) {
    grey = VectorGreys(index);
  } else {
    // One pixel at a time, from the tables.
    uchar indices[3 * kPixels], greys[kPixels];
    #pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) O::Store(indices + O::kStep * k, index[k]);
    for (int x = 0; x < kPixels; ++x) greys[x] = Grey(indices + 3 * x);
    grey = O::LoadRun(greys);
  }
  V spread[3];
  Spread<O>(grey, spread);
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) O::Store(out + O::kStep * k, spread[k]);
}

template <class O>
void EmbossBlock(const uchar* row, const uchar* below, uchar* out) {
  using V = typename O::V;
  V level[3];
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) level[k] = EmbossLevel<O>(O::Load(row + O::kStep * k), O::Load(below + O::kStep * k));
  V channel[3];
  Deinterleave<O>(level, channel);
  // Even pixels are the low bytes of the 16-bit lanes, odd pixels the high ones.
  const V low = O::Words(0xFF);
  const V evenSums = O::Add16(O::Add16(O::And(channel[0], low), O::And(channel[1], low)), O::And(channel[2], low));
  const V oddSums = O::Add16(O::Add16(O::template ShiftRight16<8>(channel[0]), O::template ShiftRight16<8>(channel[1])),
                             O::template ShiftRight16<8>(channel[2]));
  V spread[3];
  Spread<O>(EmbossGrey<O>(evenSums, oddSums), spread);
  #pragma GCC unroll 8
  for (int k = 0; k < 3; ++k) O::Store(out + O::kStep * k, spread[k]);
}

// The same on 4-byte pixels, kPixels of them in four registers, each pixel's
// fourth byte kept.
template <class O>
void EmbossBlock4(const uchar* row, const uchar* below, uchar* out) {
  using V = typename O::V;
  constexpr int kRegisters = 4 * O::kPixels / static_cast<int>(sizeof(V));
  constexpr int kBytes = static_cast<int>(sizeof(V));
  V result[kRegisters];
  #pragma GCC unroll 8
  for (int k = 0; k < kRegisters; ++k) {
    const V p = O::LoadRun(row + kBytes * k);
    result[k] = Spread4<O>(EmbossGrey4<O>(EmbossLevel<O>(p, O::LoadRun(below + kBytes * k))), p);
  }
  #pragma GCC unroll 8
  for (int k = 0; k < kRegisters; ++k) O::StoreRun(out + kBytes * k, result[k]);
}

// Rewrites pixels 0 .. W-2 of rows 0 .. H-2, top to bottom and left to right,
// block by block. A block is written only after it has read its right
// neighbour and the row below, neither of which has been rewritten yet, so
// the frame never needs a copy.
using Block = void (*)(const uchar* row, const uchar* below, uchar* out);

template <int kPixelBytes, int kPixels, Block block>
void ScanRows(cv::Mat& frame) {
  constexpr int kBytes = kPixelBytes * kPixels;
  const int scanned = frame.cols - 1;
  for (int y = 0; y + 1 < frame.rows; ++y) {
    uchar* row = frame.ptr<uchar>(y);
    const uchar* below = frame.ptr<uchar>(y + 1);
    int x = 0;
    // Byte offsets in size_t: kPixelBytes * x passes 32 bits on a row of more than 536,870,911 pixels.
    for (; x + kPixels <= scanned; x += kPixels) {
      const size_t at = kPixelBytes * static_cast<size_t>(x);
      block(row + at, below + at, row + at);
    }
    if (x < scanned) {
      // The last, partial block works on copies, so that no read or write
      // strays past the row.
      const size_t bytes = kPixelBytes * static_cast<size_t>(scanned - x);
      const size_t at = kPixelBytes * static_cast<size_t>(x);
      uchar here[kBytes + kPixelBytes] = {}, under[kBytes] = {}, out[kBytes];
      std::memcpy(here, row + at, bytes + kPixelBytes);
      std::memcpy(under, below + at, bytes);
      block(here, under, out);
      std::memcpy(row + at, out, bytes);
    }
  }
}

template <class O>
void SketchRows(cv::Mat& frame) {
  ScanRows<3, O::kPixels, SketchBlock<O>>(frame);
}

// BGR frames, or BGRA ones whose fourth bytes stay.
template <class O>
void EmbossRows(cv::Mat& frame) {
  if (frame.type() == CV_8UC4) return ScanRows<4, O::kPixels, EmbossBlock4<O>>(frame);
  ScanRows<3, O::kPixels, EmbossBlock<O>>(frame);
}

// Each path is one function built for its instruction set, with the kernels inlined into it.
__attribute__((flatten)) void SketchSse2(cv::Mat& frame) { SketchRows<Sse2Ops>(frame); }
__attribute__((target("avx2"), flatten)) void SketchAvx2(cv::Mat& frame) { SketchRows<Avx2Ops>(frame); }
PLIX_AVX512 __attribute__((flatten)) void SketchAvx512(cv::Mat& frame) { SketchRows<Avx512Ops>(frame); }
__attribute__((flatten)) void EmbossSse2(cv::Mat& frame) { EmbossRows<Sse2Ops>(frame); }
__attribute__((target("avx2"), flatten)) void EmbossAvx2(cv::Mat& frame) { EmbossRows<Avx2Ops>(frame); }
PLIX_AVX512 __attribute__((flatten)) void EmbossAvx512(cv::Mat& frame) { EmbossRows<Avx512Ops>(frame); }

// The index kernel on 16 pixels, for the proofs; the AVX2 one with the same bytes in both lanes.
__attribute__((flatten)) void IndicesSse2(const uchar* p, const uchar* r, const uchar* d, uchar* index) {
  Sse2Ops::Store(index, SketchIndex<Sse2Ops>(Sse2Ops::Load(p), Sse2Ops::Load(r), Sse2Ops::Load(d)));
}
__attribute__((target("avx2"), flatten)) void IndicesAvx2(const uchar* p, const uchar* r, const uchar* d,
                                                          uchar* index) {
  const __m256i here = _mm256_broadcastsi128_si256(Sse2Ops::Load(p));
  const __m256i right = _mm256_broadcastsi128_si256(Sse2Ops::Load(r));
  const __m256i below = _mm256_broadcastsi128_si256(Sse2Ops::Load(d));
  Sse2Ops::Store(index, _mm256_castsi256_si128(SketchIndex<Avx2Ops>(here, right, below)));
}

using Routine = void (*)(cv::Mat&);

// The widest of an effect's paths that CpuHas allows, from the plain SSE2 one up.
Routine Widest(Routine sse2, Routine avx2, Routine avx512) {
  Routine routine = sse2;
  if (CpuHas(InstructionSet::kAvx2)) routine = avx2;
  if (CpuHas(InstructionSet::kAvx512Vbmi)) routine = avx512;
  return routine;
}

}  // namespace

void KernelSketchIndices(const uchar (&p)[16], const uchar (&r)[16], const uchar (&d)[16], uchar (&index)[16]) {
  (CpuHas(InstructionSet::kAvx2) ? IndicesAvx2 : IndicesSse2)(p, r, d, index);
}

int SketchGrey(int index0, int index1, int index2) {
  const uchar index[3] = {static_cast<uchar>(index0), static_cast<uchar>(index1), static_cast<uchar>(index2)};
  return Grey(index);
}

PLIX_AVX512 void VectorSketchGreys(const uchar (&indices)[192], uchar (&greys)[64]) {
  CV_Assert(CpuHas(InstructionSet::kAvx512Vbmi));
  const __m512i index[3] = {_mm512_loadu_si512(indices), _mm512_loadu_si512(indices + 64),
                            _mm512_loadu_si512(indices + 128)};
  _mm512_storeu_si512(greys, VectorGreys(index));
}

}  // namespace relief

void Sketch(cv::Mat& frame) { relief::Widest(relief::SketchSse2, relief::SketchAvx2, relief::SketchAvx512)(frame); }

void Emboss(cv::Mat& frame) { relief::Widest(relief::EmbossSse2, relief::EmbossAvx2, relief::EmbossAvx512)(frame); }

}  // namespace plix
