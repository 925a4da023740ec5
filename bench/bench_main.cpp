// Runs every benchmark, then prints one line per routine measured at 640x480:
// NAME RATIO, the routine's time divided by a plain copy of the same frame, and,
// for effects measured beside their literal reference, NAME-speedup REFERENCE/FAST;
// the face detector's speed-up over the library's at each size and thread
// count, and the path it takes here;
// NAME-SIZE-fps for what handles one frame per iteration; FirstFrame-NAME, a
// geometric effect's first frame of a new size at a photo's size divided by its
// literal reference there; and for the renderer's peak-memory cases, NAME SHARE
// of what the picture may take; and Frei0r-NAME RATIO, a plugin's update
// against a copy of the same BGRA frame, followed by the peer plugin's name
// and ratio where there is one; Read-1080 and Write-1080, the video reader's
// and writer's colour conversions at 1920x1080 as a share of libyuv's time.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/cpu.hpp"
#include "bench/bench_common.hpp"
#include "detect/haar_scan.hpp"
#include "effects/catalogue.hpp"

namespace plix::bench {

cv::Mat BenchFrame(int width, int height) {
  cv::Mat frame(height, width, CV_8UC3);
  cv::RNG rng(42);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3);  // smooth like a camera picture
  return frame;
}

cv::Mat FaceFrame(int width, int height) {
  cv::Mat picture = cv::imread(std::string(PLIX_TEST_DATA) + "/astronaut.png", cv::IMREAD_COLOR);
  cv::Mat frame;
  cv::resize(picture, frame, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return frame;
}

std::unique_ptr<Cascade> BenchCascade() {
  std::string why;
  return LoadCascade(PLIX_CASCADE, &why);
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
        const auto share = run.counters.find("of_budget");
        if (share != run.counters.end()) budgetShares[run.run_name.function_name] = share->second;
      }
    }
  }
  std::map<std::string, double> times;
  std::map<std::string, double> budgetShares;  // peak memory / what the picture may take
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
  plix::bench::RegisterVideoBenchmarks();
  plix::bench::RegisterRecordBenchmarks();
  plix::bench::RegisterMemoryBenchmarks();
  plix::bench::RegisterFrei0rBenchmarks();
  plix::bench::RegisterColourBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plix::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // A one-off render's first frame, which works without a kept table, as a share of the literal reference.
  const std::string photo = std::string("/") + plix::bench::kPhotoSize.name;
  for (const char* effect : plix::bench::kGeometricEffects) {
    const auto first = reporter.times.find("FirstFrame/" + std::string(effect) + photo);
    const auto ref = reporter.times.find("Reference/" + std::string(effect) + photo);
    if (first != reporter.times.end() && ref != reporter.times.end()) {
      std::printf("FirstFrame-%s %.2f\n", effect, first->second / ref->second);
    }
  }
  for (const auto& [name, time] : reporter.times) {
    const std::string prefix = "Fps/";
    if (name.compare(0, prefix.size(), prefix) != 0 || time <= 0) continue;
    // The parts of the name that say how it was run are left out of the label.
    std::string label;
    std::stringstream parts(name.substr(prefix.size()));
    for (std::string part; std::getline(parts, part, '/');) {
      if (part == "real_time" || part == "manual_time" || part.compare(0, 11, "iterations:") == 0) continue;
      label += (label.empty() ? "" : "-") + part;
    }
    std::printf("%s-fps %.1f\n", label.c_str(), 1 / time);
  }

  if (!reporter.budgetShares.empty()) {
    std::printf("\npeak memory / (3 x picture + 200 MB):\n");
    for (const auto& [name, share] : reporter.budgetShares) std::printf("%s %.2f\n", name.c_str(), share);
  }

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
  // Each plugin's update against a copy of the 4-byte frame, with its peer's where it has one.
  const std::string vga = std::string("/") + plix::bench::kSizes[0].name;
  const auto copy4 = reporter.times.find("Frei0rCopy" + vga);
  for (const plix::Effect& e : plix::kEffects) {
    const auto ours = reporter.times.find("Frei0r/" + std::string(e.name) + vga);
    if (copy4 == reporter.times.end() || ours == reporter.times.end()) continue;
    std::printf("Frei0r-%s %.2f", e.name, ours->second / copy4->second);
    for (const plix::bench::Frei0rPeer& p : plix::bench::kFrei0rPeers) {
      const auto peer = reporter.times.find("Frei0rPeer/" + std::string(p.effect) + vga);
      if (e.name == std::string(p.effect) && peer != reporter.times.end()) {
        std::printf(" %s %.2f", p.plugin, peer->second / copy4->second);
      }
    }
    std::printf("\n");
  }
  // The face detector against the library's, at each size and thread count:
  // Detect-speedup on the whole pool at 640x480, Detect-speedup-1080 at
  // 1920x1080, Detect-speedup-1-thread, Detect-speedup-3000-8-threads and so on.
  for (const plix::bench::FrameSize& s : plix::bench::kDetectSizes) {
    for (const int count : plix::bench::kDetectThreads) {
      const std::string threads = count > 0 ? "/threads:" + std::to_string(count) : "";
      const auto library = reporter.times.find(std::string("Detect/Library/") + s.name + threads);
      const auto ours = reporter.times.find(std::string("Detect/Ours/") + s.name + threads);
      if (library == reporter.times.end() || ours == reporter.times.end() || ours->second <= 0) continue;
      const std::string size = s.height == plix::bench::kSizes[0].height ? "" : "-" + std::to_string(s.height);
      const std::string label = count == 0 ? "" : count == 1 ? "-1-thread" : "-" + std::to_string(count) + "-threads";
      std::printf("Detect-speedup%s%s %.1f\n", size.c_str(), label.c_str(), library->second / ours->second);
    }
  }
  // The colour conversions at 1080p on the widest path here, against libyuv's (and swscale's) time.
  for (const char* conversion : {"Read-1080", "Write-1080"}) {
    const std::string group = std::string("Colour/") + conversion + "/";
    const auto libyuv = reporter.times.find(group + "libyuv");
    const auto swscale = reporter.times.find(group + "swscale");
    const char* path = nullptr;
    double ours = 0;
    for (const plix::InstructionSet set : plix::kInstructionSets) {
      const auto time = reporter.times.find(group + plix::InstructionSetName(set));
      if (time != reporter.times.end()) {
        path = plix::InstructionSetName(set);
        ours = time->second;
      }
    }
    if (path == nullptr || libyuv == reporter.times.end() || swscale == reporter.times.end()) continue;
    std::printf("%s %.2f (ours %.0f us on %s, libyuv %.0f us, swscale %.0f us)\n", conversion,
                ours / libyuv->second, ours * 1e6, path, libyuv->second * 1e6, swscale->second * 1e6);
  }
  // The path the detector takes here, and whether gathers, which it avoids, are slow here.
  const auto gather = reporter.times.find("Detect/Gather8");
  const auto loads = reporter.times.find("Detect/EightLoads");
  if (gather != reporter.times.end() && loads != reporter.times.end() && loads->second > 0) {
    const double perRound = 1e9 / plix::bench::kLoadRounds;
    std::printf("Detect-path %s: one 8-lane gather %.2f ns, eight loads %.2f ns (ratio %.2f)\n",
                plix::ScanPathName(), gather->second * perRound, loads->second * perRound,
                gather->second / loads->second);
  }
  return 0;
}
