// The vector kernels of the sketch and emboss effects, for effects/relief.cpp
// and the tests that prove them over their whole input domain. Each kernel is
// written once against a small struct of operations: one for the SSE2
// registers that every x86-64 processor has, one for AVX2 and one for AVX-512
// with its byte permutes, which also let the sketch greys be worked out in vectors.
#pragma once

#include <cstdint>

#include <immintrin.h>
#include <opencv2/core.hpp>

namespace plix::relief {

// The kernels work on blocks of kPixels pixels, 3 kPixels bytes b, g, r, b,
// g, r, ... held in three registers: register k is Load(block + kStep k).
// With 16-byte steps the 128-bit lanes of a register hold the same 16 bytes of
// groups of 16 pixels 48 bytes apart, and every operation works on each lane
// alone; with 64-byte steps a register holds 64 consecutive bytes.
struct Sse2Ops {
  using V = __m128i;
  static constexpr int kPixels = 16, kStep = 16;
  static V Load(const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uchar* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // A register's bytes in their order in memory.
  static V LoadRun(const uchar* p) { return Load(p); }
  static void StoreRun(uchar* p, V v) { Store(p, v); }
  static V Bytes(char b) { return _mm_set1_epi8(b); }
  static V Words(short w) { return _mm_set1_epi16(w); }
  static V Dwords(int d) { return _mm_set1_epi32(d); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V SubsU8(V a, V b) { return _mm_subs_epu8(a, b); }
  static V AddsI8(V a, V b) { return _mm_adds_epi8(a, b); }
  static V SubsI8(V a, V b) { return _mm_subs_epi8(a, b); }
  static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
  static V UnpackLoU8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHiU8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V PackU16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  template <int n>
  static V ShiftLeft16(V a) { return _mm_slli_epi16(a, n); }
  template <int n>
  static V ShiftRight16(V a) { return _mm_srli_epi16(a, n); }
  template <int n>
  static V ShiftLeft32(V a) { return _mm_slli_epi32(a, n); }
  // a * a + b * b for the bytes a (low) and b (high) of each 16-bit lane, both at most 16.
  static V SquareSums(V ab) {
    const V a = And(ab, Words(0xFF)), b = ShiftRight16<8>(ab);
    return Add16(_mm_mullo_epi16(a, a), _mm_mullo_epi16(b, b));
  }
  // The sum of bytes 0, 1 and 2 of each 32-bit lane, as that lane.
  static V SumsOfThree(V v) {
    const V blueRed = And(v, Words(0xFF)), green = And(ShiftRight16<8>(v), Dwords(0xFF));
    return _mm_madd_epi16(Add16(blueRed, green), Words(1));
  }
  // Whether the struct has Shuffle and Pattern, the byte shuffles within 128-bit lanes.
  static constexpr bool kShuffles = false;
  // Whether the registers can be permuted bytewise across their whole width.
  static constexpr bool kPermutes = false;
  // Whether a table of 256 bytes fits in registers, so that the sketch greys
  // are worked out in vectors rather than one pixel at a time.
  static constexpr bool kByteTables = false;
};

#define PLIX_AVX2 __attribute__((target("avx2")))
struct Avx2Ops {
  using V = __m256i;
  static constexpr int kPixels = 32, kStep = 16;
  PLIX_AVX2 static V Load(const uchar* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
  }
  PLIX_AVX2 static void Store(uchar* p, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm256_extracti128_si256(v, 1));
  }
  PLIX_AVX2 static V LoadRun(const uchar* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  PLIX_AVX2 static void StoreRun(uchar* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  PLIX_AVX2 static V Bytes(char b) { return _mm256_set1_epi8(b); }
  PLIX_AVX2 static V Words(short w) { return _mm256_set1_epi16(w); }
  PLIX_AVX2 static V Dwords(int d) { return _mm256_set1_epi32(d); }
  PLIX_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  PLIX_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
  PLIX_AVX2 static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  PLIX_AVX2 static V SubsU8(V a, V b) { return _mm256_subs_epu8(a, b); }
  PLIX_AVX2 static V AddsI8(V a, V b) { return _mm256_adds_epi8(a, b); }
  PLIX_AVX2 static V SubsI8(V a, V b) { return _mm256_subs_epi8(a, b); }
  PLIX_AVX2 static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
  PLIX_AVX2 static V UnpackLoU8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  PLIX_AVX2 static V UnpackHiU8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  PLIX_AVX2 static V PackU16(V a, V b) { return _mm256_packus_epi16(a, b); }
  PLIX_AVX2 static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  PLIX_AVX2 static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  template <int n>
  PLIX_AVX2 static V ShiftLeft16(V a) { return _mm256_slli_epi16(a, n); }
  template <int n>
  PLIX_AVX2 static V ShiftRight16(V a) { return _mm256_srli_epi16(a, n); }
  // The byte pairs multiplied and added in one step.
  PLIX_AVX2 static V SquareSums(V ab) { return _mm256_maddubs_epi16(ab, ab); }
  // Bytes 0 and 1, and byte 2, of each 32-bit lane added in words, then the two words.
  PLIX_AVX2 static V SumsOfThree(V v) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(v, Dwords(0x00010101)), Words(1));
  }
  // Byte j of the result is byte index[j] of table's lane, or 0 where index[j] is negative.
  PLIX_AVX2 static V Shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
  // The same 16 bytes for every group.
  PLIX_AVX2 static V Pattern(const char* bytes16) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16)));
  }
  static constexpr bool kShuffles = true;
  static constexpr bool kPermutes = false;
  static constexpr bool kByteTables = false;
};
#undef PLIX_AVX2

// The functions of the AVX-512 path: besides the foundation they use its byte
// and word instructions, its quadword conversions and the byte permutes.
#define PLIX_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi")))
struct Avx512Ops {
  using V = __m512i;
  static constexpr int kPixels = 64, kStep = 64;
  PLIX_AVX512 static V Load(const uchar* p) { return _mm512_loadu_si512(p); }
  PLIX_AVX512 static void Store(uchar* p, V v) { _mm512_storeu_si512(p, v); }
  PLIX_AVX512 static V LoadRun(const uchar* p) { return Load(p); }
  PLIX_AVX512 static void StoreRun(uchar* p, V v) { Store(p, v); }
  PLIX_AVX512 static V Bytes(char b) { return _mm512_set1_epi8(b); }
  PLIX_AVX512 static V Words(short w) { return _mm512_set1_epi16(w); }
  PLIX_AVX512 static V Dwords(int d) { return _mm512_set1_epi32(d); }
  PLIX_AVX512 static V Or(V a, V b) { return _mm512_or_si512(a, b); }
  PLIX_AVX512 static V And(V a, V b) { return _mm512_and_si512(a, b); }
  PLIX_AVX512 static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  PLIX_AVX512 static V SubsU8(V a, V b) { return _mm512_subs_epu8(a, b); }
  PLIX_AVX512 static V AddsI8(V a, V b) { return _mm512_adds_epi8(a, b); }
  PLIX_AVX512 static V SubsI8(V a, V b) { return _mm512_subs_epi8(a, b); }
  PLIX_AVX512 static V MinU8(V a, V b) { return _mm512_min_epu8(a, b); }
  PLIX_AVX512 static V UnpackLoU8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
  PLIX_AVX512 static V UnpackHiU8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
  PLIX_AVX512 static V PackU16(V a, V b) { return _mm512_packus_epi16(a, b); }
  PLIX_AVX512 static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  PLIX_AVX512 static V MulHiU16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
  template <int n>
  PLIX_AVX512 static V ShiftLeft16(V a) { return _mm512_slli_epi16(a, n); }
  template <int n>
  PLIX_AVX512 static V ShiftRight16(V a) { return _mm512_srli_epi16(a, n); }
  PLIX_AVX512 static V SquareSums(V ab) { return _mm512_maddubs_epi16(ab, ab); }
  PLIX_AVX512 static V SumsOfThree(V v) {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(v, Dwords(0x00010101)), Words(1));
  }
  PLIX_AVX512 static V Shuffle(V table, V index) { return _mm512_shuffle_epi8(table, index); }
  PLIX_AVX512 static V Pattern(const char* bytes16) {
    return _mm512_maskz_broadcast_i32x4(~__mmask16{0}, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16)));
  }
  // The 4-byte pixels shuffle within lanes; the 3-byte ones, which cross them, use the permutes.
  static constexpr bool kShuffles = true;
  static constexpr bool kPermutes = true;
  static constexpr bool kByteTables = true;
};

// |a - b| for each byte.
template <class O>
typename O::V AbsDiff(typename O::V a, typename O::V b) {
  return O::Or(O::SubsU8(a, b), O::SubsU8(b, a));
}

// min(dv * dv + dh * dh, 255) for each channel byte, where dv = p - d and
// dh = p - r. The sketch gradient reaches its cap at 255, so the index loses nothing.
template <class O>
typename O::V SketchIndex(typename O::V p, typename O::V r, typename O::V d) {
  // A difference of 16 already squares past the cap; clamping keeps the sum in 16 bits.
  const typename O::V sixteen = O::Bytes(16);
  const typename O::V dv = O::MinU8(AbsDiff<O>(p, d), sixteen);
  const typename O::V dh = O::MinU8(AbsDiff<O>(p, r), sixteen);
  return O::PackU16(O::SquareSums(O::UnpackLoU8(dv, dh)), O::SquareSums(O::UnpackHiU8(dv, dh)));
}

// 5 (p - d) + 128 clamped to 0..255, for each channel byte.
template <class O>
typename O::V EmbossLevel(typename O::V p, typename O::V d) {
  // Worked in signed bytes, level - 128 = 5 (p - d): byte arithmetic saturates
  // at -128 and 127, which is exactly the clamp, and once a step saturates the
  // later ones keep its sign. 5 x is built as 4 x + x.
  const typename O::V bias = O::Bytes(-128);
  const typename O::V x = O::SubsI8(O::Xor(p, bias), O::Xor(d, bias));
  const typename O::V x2 = O::AddsI8(x, x);
  return O::Xor(O::AddsI8(O::AddsI8(x2, x2), x), bias);
}

// The mean of three levels, rounded half to even, from their sum in each
// 16-bit lane: a sum of 3k + 2 rounds up, 3k and 3k + 1 round down, so the
// mean is (sum + 1) / 3, the division done as a multiplication by 21846 / 65536.
template <class O>
typename O::V MeanOfThree(typename O::V sums) {
  return O::MulHiU16(O::Add16(sums, O::Words(1)), O::Words(21846));
}

// The emboss grey of 16 pixels from the sums of their three levels, given in
// 16-bit lanes for the even pixels (0, 2, .. 14) and the odd ones: the mean,
// rounded half to even, one byte per pixel in pixel order.
template <class O>
typename O::V EmbossGrey(typename O::V evenSums, typename O::V oddSums) {
  return O::Or(MeanOfThree<O>(evenSums), O::template ShiftLeft16<8>(MeanOfThree<O>(oddSums)));
}

// The same for 4-byte pixels, one in each 32-bit lane: the grey of the
// levels in bytes 0, 1 and 2, in the lane's low byte, its other bytes 0.
template <class O>
typename O::V EmbossGrey4(typename O::V levels) {
  // A sum is below 766, so the lane's high word is 0, and 1 * 21846 / 65536 keeps it so.
  return MeanOfThree<O>(O::SumsOfThree(levels));
}

// The sketch index kernel, AVX2's (whose multiply-add of byte pairs the AVX-512
// path shares) where CpuHas allows it, else SSE2's, on the bytes p of 16
// pixels, r of their right neighbours and d of those below them.
void KernelSketchIndices(const uchar (&p)[16], const uchar (&r)[16], const uchar (&d)[16], uchar (&index)[16]);

// The sketch grey of a pixel from the gradient indices of its three channels,
// as the effect's kernels find it one pixel at a time.
int SketchGrey(int index0, int index1, int index2);

// The sketch greys of 64 pixels from their indices, three a pixel, as the
// AVX-512 path finds them in vectors; only where CpuHas allows AVX-512 VBMI.
void VectorSketchGreys(const uchar (&indices)[192], uchar (&greys)[64]);

}  // namespace plix::relief
