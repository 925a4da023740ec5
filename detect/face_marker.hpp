// The face marker: finds faces with a Haar cascade and circles each one in the picture.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "detect/cascade.hpp"

namespace plix {

// The cascade data file's name; CascadePaths() says where it is looked for.
extern const char* const kCascadeFileName;

// Circle colours (blue, green, red, 0), cycled by detection number.
extern const std::array<cv::Scalar, 8> kFaceColors;

// Factor by which the picture is reduced for detection and detections enlarged again.
constexpr double kDetectionScale = 1.3;

struct FaceCircle {
  cv::Point centre;
  int radius;
  cv::Scalar colour;
};

// The circle drawn for detection number i, given in reduced-image coordinates.
FaceCircle CircleForDetection(const cv::Rect& detection, int i);

// The size of the reduced grey image that detection runs on.
cv::Size ReducedSize(cv::Size picture);

// The reduced, histogram-equalised grey copy of a BGR picture that faces are detected on.
cv::Mat ReducedGrey(const cv::Mat& picture);

// Faces of a BGR picture in reduced-image coordinates, in reading order
// (y, then x, then height, then width); empty without a cascade.
std::vector<cv::Rect> DetectFaces(const cv::Mat& picture, const Cascade* cascade);

// Circles every face of a CV_8UC3 picture in place and returns the circles in
// the order drawn; does nothing without a cascade.
std::vector<FaceCircle> MarkFaces(cv::Mat& picture, const Cascade* cascade);

}  // namespace plix
