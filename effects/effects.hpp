// The ten effects. Each rewrites a CV_8UC3 frame (any row step) in place.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "effects/remap.hpp"

namespace plix {

void ConvexMirror(cv::Mat& frame);
void ConcaveMirror(cv::Mat& frame);
void Squeeze(cv::Mat& frame, int waist);
void Swirl(cv::Mat& frame);
void Sketch(cv::Mat& frame);
void AddNoise(cv::Mat& frame, int step);
void Blinds(cv::Mat& frame, int band);
void Emboss(cv::Mat& frame);
void Negative(cv::Mat& frame);
void Mosaic(cv::Mat& frame, int cell);

// The mappings of the four geometric effects (MapBuilder), for callers that
// keep their tables; the argument of the squeeze's is its waist.
void ConvexMap(const MapShape& shape, int first, int last, int32_t* sources);
void ConcaveMap(const MapShape& shape, int first, int last, int32_t* sources);
void SqueezeMap(const MapShape& shape, int first, int last, int32_t* sources);
void SwirlMap(const MapShape& shape, int first, int last, int32_t* sources);

}  // namespace plix
