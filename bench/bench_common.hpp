// Shared by the benchmark suites.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace plix::bench {

// The frame sizes every routine is measured at; the first is the one the ratios use.
struct FrameSize {
  const char* name;
  int width, height;
};
constexpr FrameSize kSizes[] = {{"640x480", 640, 480}, {"1280x720", 1280, 720}};

// A deterministic camera-like BGR frame.
cv::Mat BenchFrame(int width, int height);

// Register the suites with Google Benchmark.
void RegisterEffectBenchmarks();
void RegisterTickBenchmarks();
void RegisterRecordBenchmarks();
void RegisterMemoryBenchmarks();

}  // namespace plix::bench
