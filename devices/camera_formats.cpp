/*
 * Turns what a Video4Linux device answers about itself into a sorted list of sizes with frame
 * rates, and picks one of them as a default. ListCameraFormats asks for the pixel formats, then
 * the sizes of each, then the rates of each size, and flattens the three levels into one list.
 * Ranges are thinned to a few common values by SizesIn and RatesIn, which need no device. Until a
 * rate is known, a format carries 0, and 0 stays where the device reveals none.
 */
#include "devices/camera_formats.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "devices/v4l2.hpp"

namespace plix {

namespace {

// The sizes and rates cameras commonly offer, from which a range's are taken.
constexpr struct {
  int width, height;
} kUsualSizes[] = {{160, 120},  {176, 144},  {320, 180},   {320, 240},   {352, 288},   {424, 240},  {640, 360},
                   {640, 480},  {800, 448},  {800, 600},   {848, 480},   {960, 540},   {1024, 576}, {1024, 768},
                   {1280, 720}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
// Keep these ascending: RatesIn copies them in this order and does not sort, whereas SizesIn sorts
// what it takes from the sizes above.
constexpr double kUsualRates[] = {5, 7.5, 10, 15, 20, 24, 25, 30, 50, 60, 90, 120};

// A small fudge for rates that come from fractions: 1/30 s back to 30 fps.
constexpr double kRateSlack = 1e-6;

// Steps count from low, not from zero: with low 160 and step 16, 176 fits but 424 does not (264 %
// 16 is 8). Testing step <= 1 first also keeps a step of 0 out of the division.
bool Fits(int value, int low, int high, int step) {
  return value >= low && value <= high && (step <= 1 || (value - low) % step == 0);
}

// V4L2 gives the time per frame in seconds, so the fraction is turned over: 1/30 becomes 30. A
// zero numerator gives 0, meaning no known rate.
double Rate(const v4l2_fract& interval) {
  return interval.numerator == 0 ? 0 : static_cast<double>(interval.denominator) / interval.numerator;
}

// The rates of one size in one pixel format; the device's current rate when it lists none.
std::vector<double> RatesOf(const V4l2Device& device, uint32_t pixelFormat, const CameraFormat& size) {
  std::vector<double> rates;
  for (const v4l2_frmivalenum& interval :
       device.FrameIntervals(pixelFormat, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height))) {
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (Rate(interval.discrete) > 0) rates.push_back(Rate(interval.discrete));
      continue;
    }
    // Stepwise and continuous: the longest interval is the slowest rate.
    const std::vector<double> within = RatesIn(Rate(interval.stepwise.max), Rate(interval.stepwise.min));
    rates.insert(rates.end(), within.begin(), within.end());
  }
  // Only an empty list goes on to ask for the current rate, so the result holds at least one entry
  // and no size is lost for want of a rate.
  if (!rates.empty()) return rates;
  v4l2_streamparm parameters {};
  const bool kept = device.CaptureParameters(&parameters) &&
                    (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME);
  rates.push_back(kept ? Rate(parameters.parm.capture.timeperframe) : 0);
  return rates;
}

// The sizes of one pixel format.
std::vector<CameraFormat> SizesOf(const V4l2Device& device, uint32_t pixelFormat) {
  std::vector<CameraFormat> sizes;
  for (const v4l2_frmsizeenum& size : device.FrameSizes(pixelFormat)) {
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height), 0});
      continue;
    }
    const v4l2_frmsize_stepwise& step = size.stepwise;
    // Assigned rather than appended: V4L2 describes a stepwise or continuous range in a single
    // entry.
    sizes = SizesIn({static_cast<int>(step.min_width), static_cast<int>(step.max_width),
                     static_cast<int>(step.step_width), static_cast<int>(step.min_height),
                     static_cast<int>(step.max_height), static_cast<int>(step.step_height)});
  }
  return sizes;
}

}  // namespace

std::vector<CameraFormat> SizesIn(const SizeRange& range) {
  std::vector<CameraFormat> sizes;
  // Also turns away device values too large for an int, which the casts in SizesOf make negative.
  if (range.minWidth <= 0 || range.minHeight <= 0 || range.maxWidth < range.minWidth ||
      range.maxHeight < range.minHeight) {
    return sizes;
  }
  for (const auto& usual : kUsualSizes) {
    if (Fits(usual.width, range.minWidth, range.maxWidth, range.stepWidth) &&
        Fits(usual.height, range.minHeight, range.maxHeight, range.stepHeight)) {
      sizes.push_back({usual.width, usual.height, 0});
    }
  }
  // The largest size itself, which a step may keep off the maximum.
  const auto top = [](int low, int high, int step) { return step <= 1 ? high : high - (high - low) % step; };
  // For widths 160 to 1930 in steps of 16, 1770 % 16 is 10, so the widest is 1920.
  const CameraFormat largest{top(range.minWidth, range.maxWidth, range.stepWidth),
                             top(range.minHeight, range.maxHeight, range.stepHeight), 0};
  if (std::find(sizes.begin(), sizes.end(), largest) == sizes.end()) sizes.push_back(largest);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::vector<double> RatesIn(double slowest, double fastest) {
  std::vector<double> rates;
  if (!(fastest > 0) || slowest > fastest + kRateSlack) return rates;
  for (const double usual : kUsualRates) {
    // The upper bound is strict because fastest is added afterwards and would otherwise appear
    // twice: 15 to 30 gives 15, 20, 24, 25, then 30.
    if (usual >= slowest - kRateSlack && usual < fastest - kRateSlack) rates.push_back(usual);
  }
  rates.push_back(fastest);
  return rates;
}

std::vector<CameraFormat> ListCameraFormats(const std::string& path) {
  std::vector<CameraFormat> formats;
  const V4l2Device device = V4l2Device::OpenToAsk(path);
  if (!device) return formats;
  for (const uint32_t pixelFormat : device.CapturePixelFormats()) {
    if (!CaptureReads(pixelFormat)) continue;
    for (const CameraFormat& size : SizesOf(device, pixelFormat)) {
      for (const double rate : RatesOf(device, pixelFormat, size)) formats.push_back({size.width, size.height, rate});
    }
  }
  // Sorting must come first, since unique drops only neighbouring repeats; these arise when
  // several pixel formats offer the same size and rate.
  std::sort(formats.begin(), formats.end());
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
  return formats;
}

CameraFormat DefaultCameraFormat(const std::vector<CameraFormat>& offered) {
  constexpr int kWidest = 1280, kTallest = 720;
  // The picture area's proportions, 4:3, up to the size it shows without losing detail.
  constexpr int kFittingWidest = 960, kFittingTallest = 720;
  constexpr double kFluent = 25;
  const auto small = [](const CameraFormat& f) { return f.width <= kWidest && f.height <= kTallest; };
  const auto fluent = [&](const CameraFormat& f) { return small(f) && f.fps >= kFluent - kRateSlack; };
  const auto fitting = [&](const CameraFormat& f) {
    // Cross-multiplied to stay in whole numbers: 640 × 3 and 480 × 4 are both 1920.
    return fluent(f) && f.width * 3 == f.height * 4 && f.width <= kFittingWidest && f.height <= kFittingTallest;
  };
  // Each rule ranks the formats it admits; the first rule that admits any decides.
  const auto pick = [&](auto admits, auto better) {
    const CameraFormat* best = nullptr;
    for (const CameraFormat& f : offered) {
      if (admits(f) && (best == nullptr || better(f, *best))) best = &f;
    }
    return best;
  };
  // Larger first, in the formats' own order.
  const auto bySize = [](const CameraFormat& a, const CameraFormat& b) { return b < a; };
  // Rate outweighs size here: 640 × 480 at 15 beats 1280 × 720 at 10.
  const auto byRate = [](const CameraFormat& a, const CameraFormat& b) {
    return std::make_tuple(a.fps, a.area(), a.width) > std::make_tuple(b.fps, b.area(), b.width);
  };
  // Area and width are negated so that less wins, while the rate is not, so the faster of two
  // equal sizes is taken.
  const auto smallest = [](const CameraFormat& a, const CameraFormat& b) {
    return std::make_tuple(-a.area(), -a.width, a.fps) > std::make_tuple(-b.area(), -b.width, b.fps);
  };
  const CameraFormat* chosen = pick(fitting, bySize);
  if (chosen == nullptr) chosen = pick(fluent, bySize);
  if (chosen == nullptr) chosen = pick(small, byRate);
  // Admits everything, so chosen stays null only when offered is empty.
  if (chosen == nullptr) chosen = pick([](const CameraFormat&) { return true; }, smallest);
  return chosen ? *chosen : CameraFormat();
}

}  // namespace plix
