// Shared by the benchmark suites.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "detect/cascade.hpp"

namespace plix::bench {

// The frame sizes every routine is measured at; the first is the one the ratios use.
struct FrameSize {
  const char* name;
  int width, height;
};
constexpr FrameSize kSizes[] = {{"640x480", 640, 480}, {"1280x720", 1280, 720}};

// The sizes and thread counts (0: the whole pool) the face detector is
// measured at beside the library's.
constexpr FrameSize kDetectSizes[] = {
    {"640x480", 640, 480}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}, {"4000x3000", 4000, 3000}};
constexpr int kDetectThreads[] = {0, 1, 2, 4, 8};

// A photo's size, at which a one-off render's first frame is measured against the literal reference.
constexpr FrameSize kPhotoSize = {"2560x1920", 2560, 1920};
constexpr const char* kGeometricEffects[] = {"convex", "concave", "squeeze", "swirl"};

// The frei0r plugins of others that do what one of ours does, measured beside it.
struct Frei0rPeer {
  const char* effect;
  const char* plugin;  // file name without .so
};
constexpr Frei0rPeer kFrei0rPeers[] = {
    {"negative", "invert0r"}, {"mosaic", "pixeliz0r"},   {"noise", "rgbnoise"},
    {"emboss", "emboss"},     {"blinds", "scanline0r"},
};

// Gathers, or eight loads each, per iteration of Detect/Gather8 and Detect/EightLoads.
constexpr int kLoadRounds = 1024;

// A deterministic camera-like BGR frame.
cv::Mat BenchFrame(int width, int height);

// A frame with one face in it, as the camera would deliver it.
cv::Mat FaceFrame(int width, int height);

// The cascade the build installs, or null.
std::unique_ptr<Cascade> BenchCascade();

// Register the suites with Google Benchmark.
void RegisterEffectBenchmarks();
void RegisterTickBenchmarks();
void RegisterVideoBenchmarks();
void RegisterRecordBenchmarks();
void RegisterMemoryBenchmarks();
void RegisterFrei0rBenchmarks();
void RegisterColourBenchmarks();

}  // namespace plix::bench
