/*
 * Converts pixels between four-byte BGRA and packed three-byte BGR, and inverts the colours of
 * BGRA pixels. Each public function lets an AVX2 helper take eight pixels a step where the CPU has
 * it, then a scalar loop carries on from the pixel index the helper returned. Off x86-64 the
 * helpers return 0 and the scalar loops do all the work.
 */
#include "frei0r/bgra.hpp"

#include "base/cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace plix {

namespace {

#if defined(__x86_64__)
// Eight pixels a step while eleven or more remain: the 32-byte load or store
// on the BGR side reaches 8 bytes into the next step's pixels, and the margin
// keeps it inside the picture. Both return the first pixel not done.
__attribute__((target("avx2"))) size_t BgraToBgrEights(const uint8_t* bgra, uint8_t* bgr, size_t pixels) {
  // Each lane's twelve colour bytes move to its front; an index of -1 writes a zero byte.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Words 3 and 7 are the zeroed lane ends: sending them last leaves 24 colour bytes in one run.
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; i + 11 <= pixels; i += 8) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 4 * i));
    const __m256i three = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(four, pack), join);
    // The eight zero bytes past the colours are overwritten by the next step or the scalar loop,
    // so the steps must run upwards.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgr + 3 * i), three);
  }
  return i;
}

__attribute__((target("avx2"))) size_t BgrToBgraEights(const uint8_t* bgr, const uint8_t* alphaFrom, uint8_t* bgra,
                                                        size_t pixels) {
  // Four pixels in each 128-bit lane, then each widened to four bytes with a zero alpha.
  const __m256i split = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  // No index reaches bytes 12 to 15, so the filler word from split is dropped.
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  size_t i = 0;
  for (; i + 11 <= pixels; i += 8) {
    const __m256i three = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 3 * i));
    const __m256i colour = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(three, split), widen);
    // Read before the store below, which lets alphaFrom be bgra itself.
    const __m256i alpha =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphaFrom + 4 * i)), alphas);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra + 4 * i), _mm256_or_si256(colour, alpha));
  }
  return i;
}
__attribute__((target("avx2"))) size_t InvertEights(const uint8_t* in, uint8_t* out, size_t pixels) {
  // XOR with 0xFF equals 255 - v: 30 becomes 225. The zero top byte keeps alpha.
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  // Both sides take exactly 32 bytes a step, so no margin is needed.
  for (; i + 8 <= pixels; i += 8) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_xor_si256(four, colours));
  }
  return i;
}
#else
size_t InvertEights(const uint8_t*, uint8_t*, size_t) { return 0; }
size_t BgraToBgrEights(const uint8_t*, uint8_t*, size_t) { return 0; }
size_t BgrToBgraEights(const uint8_t*, const uint8_t*, uint8_t*, size_t) { return 0; }
#endif

}  // namespace

void BgraToBgr(const uint8_t* bgra, uint8_t* bgr, size_t pixels) {
  // The check must come first: AVX2 instructions fault on a CPU without them. With 20 pixels the
  // helper returns 16 and the loop does the last four.
  size_t i = CpuHas(InstructionSet::kAvx2) ? BgraToBgrEights(bgra, bgr, pixels) : 0;
  for (; i < pixels; ++i) {
    bgr[3 * i] = bgra[4 * i];
    bgr[3 * i + 1] = bgra[4 * i + 1];
    bgr[3 * i + 2] = bgra[4 * i + 2];
  }
}

void BgrToBgra(const uint8_t* bgr, const uint8_t* alphaFrom, uint8_t* bgra, size_t pixels) {
  size_t i = CpuHas(InstructionSet::kAvx2) ? BgrToBgraEights(bgr, alphaFrom, bgra, pixels) : 0;
  for (; i < pixels; ++i) {
    bgra[4 * i] = bgr[3 * i];
    bgra[4 * i + 1] = bgr[3 * i + 1];
    bgra[4 * i + 2] = bgr[3 * i + 2];
    bgra[4 * i + 3] = alphaFrom[4 * i + 3];
  }
}

void InvertBgra(const uint8_t* in, uint8_t* out, size_t pixels) {
  const size_t done = CpuHas(InstructionSet::kAvx2) ? InvertEights(in, out, pixels) : 0;
  // Starting at a multiple of four keeps b % 4 == 3 on the alpha byte.
  for (size_t b = 4 * done; b < 4 * pixels; ++b) out[b] = b % 4 == 3 ? in[b] : static_cast<uint8_t>(255 - in[b]);
}

}  // namespace plix
