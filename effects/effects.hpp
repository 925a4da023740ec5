// The effects. Each rewrites a CV_8UC3 frame (any row step) in place; those the
// catalogue marks bgra take CV_8UC4 frames too, and keep each pixel's fourth byte.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "effects/faces.hpp"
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
// The faces' disks, to 2 pixels past each circle, as they are; everything else as Mosaic paints it.
void Privacy(cv::Mat& frame, int cell, const Circles& circles);

// The mappings of the four geometric effects (MapBuilder), for callers that
// keep their tables; the argument of the squeeze's is its waist.
void ConvexMap(const MapShape& shape, int first, int last, PixelIndex* sources);
void ConcaveMap(const MapShape& shape, int first, int last, PixelIndex* sources);
void SqueezeMap(const MapShape& shape, int first, int last, PixelIndex* sources);
void SwirlMap(const MapShape& shape, int first, int last, PixelIndex* sources);

}  // namespace plix
