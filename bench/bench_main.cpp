// Runs every benchmark, then prints one line per routine measured at 640x480:
// NAME RATIO, the routine's time divided by a plain copy of the same frame, and,
// for effects measured beside their literal reference, NAME-speedup REFERENCE/FAST,
// and the face detector's speed-up over the library's.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench/bench_common.hpp"

namespace plix::bench {

cv::Mat BenchFrame(int width, int height) {
  cv::Mat frame(height, width, CV_8UC3);
  cv::RNG rng(42);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3);  // smooth like a camera picture
  return frame;
}

namespace {

// Keeps the time per iteration of every run as the console reporter prints it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        // In seconds, whatever unit the run is printed in.
        times[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  std::map<std::string, double> times;
};

// "Group/name/640x480" -> "name", or "" for other sizes.
std::string RoutineAt640(const std::string& benchmark, const std::string& group) {
  const std::string prefix = group + "/", suffix = std::string("/") + kSizes[0].name;
  if (benchmark.compare(0, prefix.size(), prefix) != 0) return "";
  if (benchmark.size() < prefix.size() + suffix.size()) return "";
  if (benchmark.compare(benchmark.size() - suffix.size(), suffix.size(), suffix) != 0) return "";
  return benchmark.substr(prefix.size(), benchmark.size() - prefix.size() - suffix.size());
}

}  // namespace
}  // namespace plix::bench

int main(int argc, char** argv) {
  using plix::bench::RoutineAt640;
  plix::bench::RegisterTickBenchmarks();
  plix::bench::RegisterEffectBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plix::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nratios at %s:\n", plix::bench::kSizes[0].name);
  const auto copy = reporter.times.find(std::string("Copy/") + plix::bench::kSizes[0].name);
  if (copy != reporter.times.end() && copy->second > 0) {
    // Time / plain frame copy.
    for (const char* group : {"Routine", "Effect"}) {
      for (const auto& [name, time] : reporter.times) {
        const std::string routine = RoutineAt640(name, group);
        if (!routine.empty()) std::printf("%s %.2f\n", routine.c_str(), time / copy->second);
      }
    }
  }
  for (const auto& [name, time] : reporter.times) {
    const std::string effect = RoutineAt640(name, "Effect");
    if (effect.empty()) continue;
    const auto ref = reporter.times.find("Reference/" + effect + "/" + plix::bench::kSizes[0].name);
    if (ref != reporter.times.end()) std::printf("%s-speedup %.1f\n", effect.c_str(), ref->second / time);
  }
  // The face detector against the library's, at each size: Detect-speedup at
  // 640x480, Detect-speedup-720 at 1280x720.
  for (const plix::bench::FrameSize& s : plix::bench::kSizes) {
    const auto library = reporter.times.find(std::string("Detect/Library/") + s.name);
    const auto ours = reporter.times.find(std::string("Detect/Ours/") + s.name);
    if (library == reporter.times.end() || ours == reporter.times.end() || ours->second <= 0) continue;
    const std::string suffix = s.height == plix::bench::kSizes[0].height ? "" : "-" + std::to_string(s.height);
    std::printf("Detect-speedup%s %.1f\n", suffix.c_str(), library->second / ours->second);
  }
  return 0;
}
