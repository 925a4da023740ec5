// Vector kernels of the sketch and emboss effects, written for the SSE2
// registers that every x86-64 processor has. They are exposed so that tests can
// prove them over their whole input domain.
#pragma once

#include <emmintrin.h>

namespace plix::relief {

// |a - b| for each of 16 bytes.
inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// min(dv * dv + dh * dh, 255) for each of 16 channel bytes, where dv = p - d and
// dh = p - r. The sketch gradient reaches its cap at 255, so the index loses nothing.
inline __m128i SketchIndex(__m128i p, __m128i r, __m128i d) {
  // A difference of 16 already squares past the cap; clamping keeps the sum in 16 bits.
  const __m128i sixteen = _mm_set1_epi8(16), zero = _mm_setzero_si128();
  const __m128i dv = _mm_min_epu8(AbsDiff(p, d), sixteen);
  const __m128i dh = _mm_min_epu8(AbsDiff(p, r), sixteen);
  const __m128i vLo = _mm_unpacklo_epi8(dv, zero), vHi = _mm_unpackhi_epi8(dv, zero);
  const __m128i hLo = _mm_unpacklo_epi8(dh, zero), hHi = _mm_unpackhi_epi8(dh, zero);
  return _mm_packus_epi16(_mm_add_epi16(_mm_mullo_epi16(vLo, vLo), _mm_mullo_epi16(hLo, hLo)),
                          _mm_add_epi16(_mm_mullo_epi16(vHi, vHi), _mm_mullo_epi16(hHi, hHi)));
}

// 5 (p - d) + 128 clamped to 0..255, for each of 16 channel bytes.
inline __m128i EmbossLevel(__m128i p, __m128i d) {
  // Worked in signed bytes, level - 128 = 5 (p - d): byte arithmetic saturates
  // at -128 and 127, which is exactly the clamp, and once a step saturates the
  // later ones keep its sign. 5 x is built as 4 x + x.
  const __m128i bias = _mm_set1_epi8(-128);
  const __m128i x = _mm_subs_epi8(_mm_xor_si128(p, bias), _mm_xor_si128(d, bias));
  const __m128i x2 = _mm_adds_epi8(x, x);
  return _mm_xor_si128(_mm_adds_epi8(_mm_adds_epi8(x2, x2), x), bias);
}

// The emboss grey of 16 pixels from the sums of their three levels, given in
// 16-bit lanes for the even pixels (0, 2, .. 14) and the odd ones: the mean,
// rounded half to even, one byte per pixel in pixel order.
inline __m128i EmbossGrey(__m128i evenSums, __m128i oddSums) {
  // A sum of 3k + 2 rounds up, 3k and 3k + 1 round down: (sum + 1) / 3, the
  // division done as a multiplication by 21846 / 65536.
  const __m128i one = _mm_set1_epi16(1), third = _mm_set1_epi16(21846);
  const __m128i even = _mm_mulhi_epu16(_mm_add_epi16(evenSums, one), third);
  const __m128i odd = _mm_mulhi_epu16(_mm_add_epi16(oddSums, one), third);
  return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
}

// The sketch grey of a pixel from the gradient indices of its three channels.
int SketchGrey(int index0, int index1, int index2);

}  // namespace plix::relief
