// The ten effects. Each rewrites a CV_8UC3 frame (any row step) in place.
#pragma once

#include <opencv2/core.hpp>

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

}  // namespace plix
