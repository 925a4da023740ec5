// Reading picture files: every failure comes back as a reason, never as a
// partial picture or an exception.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace plix {

// Pictures and video frames with more pixels than this are refused before they are decoded.
constexpr int64_t kDefaultMaxPixels = 250'000'000;

// Why a picture or frame whose header claims width x height pixels is refused
// before it is decoded: more than maxPixels, or (thin) far more than its data
// can hold. Empty when it is not refused.
std::string ClaimProblem(int64_t width, int64_t height, bool thin, int64_t maxPixels);

// Decodes the picture file at path with cv::imread flags (cv::IMREAD_COLOR,
// cv::IMREAD_ANYCOLOR, …). An empty Mat, with the reason in *error, when the
// file is not a regular file, cannot be read, is empty, is cut short, claims
// more than maxPixels pixels or far more than its data can hold, or cannot be
// decoded.
cv::Mat ReadPicture(const std::string& path, int flags, std::string* error, int64_t maxPixels = kDefaultMaxPixels);

// ReadPicture as 8-bit BGR for a picture of about minSide pixels on its longest
// side: JPEG is decoded at a half, a quarter or an eighth of its size while that
// keeps minSide pixels, the other formats whole. Refused as well when the
// format's size cannot be told before decoding, or decoding would hold more
// than maxBytes, the file's own bytes included.
cv::Mat ReadPictureReduced(const std::string& path, int minSide, int64_t maxBytes, std::string* error);

// True when JPEG data runs from its start marker to its end marker; the
// decoder would otherwise fill a cut-off picture with grey and call it a success.
bool JpegComplete(const unsigned char* data, size_t size);

}  // namespace plix
