// Frames in the YUV formats that cameras send, for the virtual camera's readers.
#pragma once

#include <opencv2/core.hpp>

namespace plix {

// BT.601 limited range, as cameras send it: Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16,
// U = ((-38 R - 74 G + 112 B + 128) >> 8) + 128, V = ((112 R - 94 G - 18 B + 128) >> 8) + 128,
// the shifts flooring. A chroma sample is taken from the rounded mean of its two (YUYV)
// or four (I420) pixels. The frame's width (and for I420 its height) must be even.
// 16 pixels at a time with SSE2, or 64 where CpuHas allows AVX-512 VBMI.
// Packed Y0 U Y1 V, 2 W bytes a row.
void BgrToYuyv(const cv::Mat& frame, uchar* out);
// Planes Y (W x H), U and V (W/2 x H/2).
void BgrToI420(const cv::Mat& frame, uchar* out);

}  // namespace plix
