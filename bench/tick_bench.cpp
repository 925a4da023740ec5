// The yardstick copy, the face marker and a whole tick of the frame loop.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_common.hpp"
#include "detect/face_marker.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"

namespace plix::bench {
namespace {

void Copy(benchmark::State& state, const FrameSize* s) {
  const cv::Mat frame = BenchFrame(s->width, s->height);
  cv::Mat target(frame.size(), frame.type());
  for (auto _ : state) {
    frame.copyTo(target);
    benchmark::DoNotOptimize(target.data);
    benchmark::ClobberMemory();
  }
}

void MarkFacesBench(benchmark::State& state, const FrameSize* s) {
  auto cascade = BenchCascade();
  if (!cascade) return state.SkipWithError("no cascade");
  const cv::Mat picture = FaceFrame(s->width, s->height);
  cv::Mat frame;
  for (auto _ : state) {
    state.PauseTiming();
    picture.copyTo(frame);
    state.ResumeTiming();
    MarkFaces(frame, cascade.get());
  }
}

class NullSurface : public ViewSurface {
 public:
  void Present(const cv::Mat& frame) override { benchmark::DoNotOptimize(frame.data); }
};

void TickBench(benchmark::State& state, const FrameSize* s) {
  auto cascade = BenchCascade();
  if (!cascade) return state.SkipWithError("no cascade");
  StillSource source(FaceFrame(s->width, s->height));
  NullSurface surface;
  FrameLoop loop(&source, surface, cascade.get());
  for (auto _ : state) loop.Tick();
}

}  // namespace

void RegisterTickBenchmarks() {
  for (const FrameSize& s : kSizes) {
    const std::string size = s.name;
    benchmark::RegisterBenchmark(("Copy/" + size).c_str(), Copy, &s);
    benchmark::RegisterBenchmark(("Routine/MarkFaces/" + size).c_str(), MarkFacesBench, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Routine/Tick/" + size).c_str(), TickBench, &s)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace plix::bench
