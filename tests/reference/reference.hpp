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
void Privacy(cv::Mat& frame, int cell, const Circles& circles);

// The lens effects when they follow the faces.
void ConvexFollowing(cv::Mat& frame, const Circles& circles);
void ConcaveFollowing(cv::Mat& frame, const Circles& circles);
void SwirlFollowing(cv::Mat& frame, const Circles& circles);

// The pixel that the pixel at row r, column c of a swirl's disk about row cY,
// column cX with radius R reads (x: column, y: row): its turned source inside
// the disk, itself outside.
cv::Point SwirlSource(int r, int c, int cY, int cX, int R);

// The circle of largest radius, the first of them on a tie; without any, the
// frame's centre with radius -1.
Circle LargestCircleOrCentre(const Circles& circles, int width, int height);

// The references in the catalogue's order, called like the catalogue's routines.
inline constexpr void (*kReferences[])(cv::Mat&, int, const Circles&) = {
    FrameOnly<ConvexMirror>,  FrameOnly<ConcaveMirror>, WithArgument<Squeeze>, FrameOnly<Swirl>,
    FrameOnly<Sketch>,        WithArgument<AddNoise>,   WithArgument<Blinds>,  FrameOnly<Emboss>,
    FrameOnly<Negative>,      WithArgument<Mosaic>,     Privacy,
};
static_assert(std::size(kReferences) == kEffectCount, "a reference for every effect of the catalogue");

// The references of the effects that follow the faces, by catalogue index; null for the others.
inline constexpr void (*kFollowingReferences[])(cv::Mat&, const Circles&) = {
    ConvexFollowing, ConcaveFollowing, nullptr, SwirlFollowing, nullptr, nullptr,
    nullptr,         nullptr,          nullptr, nullptr,        nullptr,
};
static_assert(std::size(kFollowingReferences) == kEffectCount, "every effect of the catalogue, following or not");

// What the effect of index makes of frame with those faces, by its reference.
inline void Reference(cv::Mat& frame, int index, int argument, const Faces& faces) {
  if (faces.follow && kFollowingReferences[index] != nullptr) return kFollowingReferences[index](frame, faces.circles);
  kReferences[index](frame, argument, faces.circles);
}

// The virtual camera's YUYV and I420 frames of an even-sized BGR frame.
std::vector<uchar> Yuyv(const cv::Mat& frame);
std::vector<uchar> I420(const cv::Mat& frame);

}  // namespace plix::reference
