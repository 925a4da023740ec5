#include "effects/relief.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include "effects/effects.hpp"

namespace plix {
namespace relief {
namespace {

constexpr int kBlockPixels = 16;
constexpr int kBlockBytes = 3 * kBlockPixels;

// For each channel and gradient index, (255 - gradient) times the channel's weight,
// with the truncation, cap and double products of the sketch's own definition.
struct GreyTerms {
  double term[3][256];
};

GreyTerms MakeGreyTerms() {
  const double weight[3] = {0.299, 0.587, 0.114};
  GreyTerms t{};
  for (int index = 0; index < 256; ++index) {
    int gradient = static_cast<int>(16.0 * std::sqrt(static_cast<double>(index)));
    if (gradient > 255) gradient = 255;
    for (int c = 0; c < 3; ++c) t.term[c][index] = (255 - gradient) * weight[c];
  }
  return t;
}

const GreyTerms kGreyTerms = MakeGreyTerms();

// The grey of one pixel from its three channel indices.
inline int Grey(const uchar* index) {
  // Blue and green are summed first, then red: the order fixes the last bit,
  // and the truncation of sums that fall just below an integer.
  const double s = (kGreyTerms.term[0][index[0]] + kGreyTerms.term[1][index[1]]) +
                   kGreyTerms.term[2][index[2]];
  return static_cast<int>(s);
}

// Writes each of 16 greys to the three channels of its pixel: 48 bytes.
inline void StoreGrey(uchar* out, __m128i grey) {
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
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pick(own0, first0, next0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), pick(own1, first1, next1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), pick(own2, first2, next2));
}

inline __m128i Load(const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// A block of 16 pixels reads those pixels and the one after them from `row`,
// and the 16 pixels under them from `below`; every read comes before the first
// write to `out`, which may therefore be `row` itself.
inline void SketchBlock(const uchar* row, const uchar* below, uchar* out) {
  uchar index[kBlockBytes];
  for (int i = 0; i < kBlockBytes; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i),
                     SketchIndex(Load(row + i), Load(row + i + 3), Load(below + i)));
  }
  // Each grey is stored as four bytes, the fourth being overwritten by the next
  // pixel; the last pixel stores exactly three, leaving the next block intact.
  for (int x = 0; x + 1 < kBlockPixels; ++x) {
    const uint32_t grey = 0x010101u * static_cast<uint32_t>(Grey(index + 3 * x));
    std::memcpy(out + 3 * x, &grey, 4);
  }
  const uint32_t grey = 0x010101u * static_cast<uint32_t>(Grey(index + kBlockBytes - 3));
  std::memcpy(out + kBlockBytes - 3, &grey, 3);
}

inline void EmbossBlock(const uchar* row, const uchar* below, uchar* out) {
  uchar level[kBlockBytes];
  for (int i = 0; i < kBlockBytes; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level + i), EmbossLevel(Load(row + i), Load(below + i)));
  }
  cv::v_uint8x16 c0, c1, c2;  // the levels of channel 0, 1 and 2 of pixels 0 .. 15
  cv::v_load_deinterleave(level, c0, c1, c2);
  // Even pixels are the low bytes of the 16-bit lanes, odd pixels the high ones.
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i evenSums = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(c0.val, low), _mm_and_si128(c1.val, low)),
                                         _mm_and_si128(c2.val, low));
  const __m128i oddSums = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(c0.val, 8), _mm_srli_epi16(c1.val, 8)),
                                        _mm_srli_epi16(c2.val, 8));
  StoreGrey(out, EmbossGrey(evenSums, oddSums));
}

// Rewrites pixels 0 .. W-2 of rows 0 .. H-2, top to bottom and left to right,
// block by block. A block is written only after it has read its right
// neighbour and the row below, neither of which has been rewritten yet, so
// the frame never needs a copy.
using Block = void (*)(const uchar* row, const uchar* below, uchar* out);

template <Block block>
void ScanRows(cv::Mat& frame) {
  const int scanned = frame.cols - 1;
  for (int y = 0; y + 1 < frame.rows; ++y) {
    uchar* row = frame.ptr<uchar>(y);
    const uchar* below = frame.ptr<uchar>(y + 1);
    int x = 0;
    for (; x + kBlockPixels <= scanned; x += kBlockPixels) {
      block(row + 3 * x, below + 3 * x, row + 3 * x);
    }
    if (x < scanned) {
      // The last, partial block works on copies, so that no read or write
      // strays past the row.
      const size_t bytes = 3 * static_cast<size_t>(scanned - x);
      uchar here[kBlockBytes + 3] = {}, under[kBlockBytes] = {}, out[kBlockBytes];
      std::memcpy(here, row + 3 * x, bytes + 3);
      std::memcpy(under, below + 3 * x, bytes);
      block(here, under, out);
      std::memcpy(row + 3 * x, out, bytes);
    }
  }
}

}  // namespace

int SketchGrey(int index0, int index1, int index2) {
  const uchar index[3] = {static_cast<uchar>(index0), static_cast<uchar>(index1),
                          static_cast<uchar>(index2)};
  return Grey(index);
}

}  // namespace relief

void Sketch(cv::Mat& frame) { relief::ScanRows<relief::SketchBlock>(frame); }

void Emboss(cv::Mat& frame) { relief::ScanRows<relief::EmbossBlock>(frame); }

}  // namespace plix
