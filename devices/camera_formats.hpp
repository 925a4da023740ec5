// The picture sizes and frame rates a camera offers, asked of its Video4Linux
// device, and the one the mirror takes when it is told nothing else.
#pragma once

#include <string>
#include <vector>

#include "pipeline/camera_format.hpp"

namespace plix {


// A range of sizes as a device describes it: every size from min to max in steps.
struct SizeRange {
  int minWidth, maxWidth, stepWidth;
  int minHeight, maxHeight, stepHeight;
};

// The sizes of a range worth offering: the usual camera sizes that fall on
// its steps, and its largest size, smallest first. A continuous range has steps of 1.
std::vector<CameraFormat> SizesIn(const SizeRange& range);

// The rates worth offering between slowest and fastest (frames per second): the
// usual camera rates within, and the fastest itself, slowest first.
std::vector<double> RatesIn(double slowest, double fastest);

// Every size and rate the device at path offers in a pixel format the capture
// can read, sorted, without repeats; empty when it answers none of the questions.
std::vector<CameraFormat> ListCameraFormats(const std::string& path);

// What a camera with nothing remembered is opened with: the largest size of
// the picture area's proportions (4:3) at or below 960 × 720 that gives at
// least 25 frames per second, at its fastest rate; when there is none, the
// largest size at or below 1280 × 720 that gives 25, at its fastest rate.
// When no such size gives 25, the fastest rate at or below 1280 × 720 (the
// largest size among equals); when every size is larger, the smallest size.
// Empty for an empty list.
CameraFormat DefaultCameraFormat(const std::vector<CameraFormat>& offered);

}  // namespace plix
