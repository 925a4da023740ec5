// Literal, slow references of the effects and of the virtual camera's colours: every pixel through the single-pixel
// read and write, every step in the order and arithmetic the effect is defined by.
#pragma once

#include <array>
#include <iterator>
#include <vector>

#include <opencv2/core.hpp>

#include "effects/catalogue.hpp"

namespace plix::reference {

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

// The references in the catalogue's order, called like the catalogue's routines.
inline constexpr void (*kReferences[])(cv::Mat&, int) = {
    [](cv::Mat& f, int) { ConvexMirror(f); },
    [](cv::Mat& f, int) { ConcaveMirror(f); },
    Squeeze,
    [](cv::Mat& f, int) { Swirl(f); },
    [](cv::Mat& f, int) { Sketch(f); },
    AddNoise,
    Blinds,
    [](cv::Mat& f, int) { Emboss(f); },
    [](cv::Mat& f, int) { Negative(f); },
    Mosaic,
};
static_assert(std::size(kReferences) == kEffectCount, "a reference for every effect of the catalogue");

// The virtual camera's YUYV and I420 frames of an even-sized BGR frame.
std::vector<uchar> Yuyv(const cv::Mat& frame);
std::vector<uchar> I420(const cv::Mat& frame);

}  // namespace plix::reference
