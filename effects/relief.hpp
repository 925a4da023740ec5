// Vector kernels of the sketch and emboss effects, 16 channel bytes at a time.
// They are exposed so that tests can prove them over their whole input domain.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

namespace plix::relief {

static_assert(CV_SIMD128, "the relief effects need 128-bit vectors");

using cv::v_uint16x8;
using cv::v_uint8x16;

// Packs 16-bit lanes into bytes, values above 255 becoming 255; lanes must stay
// below 32768, which all callers' values do.
inline v_uint8x16 PackSaturated(const v_uint16x8& lo, const v_uint16x8& hi) {
  return cv::v_pack_u(cv::v_reinterpret_as_s16(lo), cv::v_reinterpret_as_s16(hi));
}

// min(dv * dv + dh * dh, 255) for each channel byte, where dv = p - d and dh = p - r.
// The sketch gradient reaches its cap at 255, so the index loses nothing.
inline v_uint8x16 SketchIndex(const v_uint8x16& p, const v_uint8x16& r, const v_uint8x16& d) {
  // A difference of 16 already squares past the cap; clamping keeps the sum in 16 bits.
  const v_uint8x16 sixteen = cv::v_setall_u8(16);
  const v_uint8x16 dv = cv::v_min(cv::v_absdiff(p, d), sixteen);
  const v_uint8x16 dh = cv::v_min(cv::v_absdiff(p, r), sixteen);
  v_uint16x8 vLo, vHi, hLo, hHi;
  cv::v_expand(dv, vLo, vHi);
  cv::v_expand(dh, hLo, hHi);
  return PackSaturated(cv::v_mul_wrap(vLo, vLo) + cv::v_mul_wrap(hLo, hLo),
                       cv::v_mul_wrap(vHi, vHi) + cv::v_mul_wrap(hHi, hHi));
}

// 5 (p - d) + 128 clamped to 0..255, for each channel byte.
inline v_uint8x16 EmbossLevel(const v_uint8x16& p, const v_uint8x16& d) {
  // Byte arithmetic saturates: one of the two differences is 0, and 5 x is
  // built by doubling twice and adding, each step stopping at 255.
  const v_uint8x16 up = p - d, down = d - p;
  const v_uint8x16 up2 = up + up, down2 = down + down;
  return (cv::v_setall_u8(128) + ((up2 + up2) + up)) - ((down2 + down2) + down);
}

// The mean of three channel levels, rounded half to even, for 16 pixels.
inline v_uint8x16 EmbossGrey(const v_uint8x16& c0, const v_uint8x16& c1, const v_uint8x16& c2) {
  v_uint16x8 lo0, hi0, lo1, hi1, lo2, hi2;
  cv::v_expand(c0, lo0, hi0);
  cv::v_expand(c1, lo1, hi1);
  cv::v_expand(c2, lo2, hi2);
  // A sum of 3k + 2 rounds up, 3k and 3k + 1 round down: (sum + 1) / 3, the
  // division done as a multiplication by 21846 / 65536.
  const v_uint16x8 one = cv::v_setall_u16(1), third = cv::v_setall_u16(21846);
  return PackSaturated(cv::v_mul_hi(lo0 + lo1 + lo2 + one, third),
                       cv::v_mul_hi(hi0 + hi1 + hi2 + one, third));
}

// The sketch grey of a pixel from the gradient indices of its three channels.
int SketchGrey(int index0, int index1, int index2);

}  // namespace plix::relief
