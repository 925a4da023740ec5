// The yardstick copy, the face marker, the face detector beside the library's,
// and a whole tick of the frame loop.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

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

// The library's detector and ours on the reduced grey copy of a frame with a face.
void DetectBench(benchmark::State& state, const FrameSize* s, bool library) {
  const cv::Mat grey = ReducedGrey(FaceFrame(s->width, s->height));
  cv::CascadeClassifier classifier;
  auto cascade = BenchCascade();
  if (!cascade || !classifier.load(PLIX_CASCADE)) return state.SkipWithError("no cascade");
  std::vector<cv::Rect> faces;
  for (auto _ : state) {
    if (library) {
      classifier.detectMultiScale(grey, faces, 1.1, 2, 0, cv::Size(30, 30));
    } else {
      faces = cascade->Detect(grey);
    }
    benchmark::DoNotOptimize(faces.data());
  }
}

class NullSurface : public ViewSurface {
 public:
  void Present(const cv::Mat& frame) override { benchmark::DoNotOptimize(frame.data); }
};

void TickBench(benchmark::State& state, const FrameSize* s) {
  auto cascade = BenchCascade();
  if (!cascade) return state.SkipWithError("no cascade");
  const cv::Mat frame = FaceFrame(s->width, s->height);
  NullSurface surface;
  // A fresh frame every tick, as from a camera: a still source is worked on only once.
  for (auto _ : state) {
    OnePicture source(frame.clone());
    FrameLoop loop(&source, surface, cascade.get());
    loop.Tick();
  }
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
    benchmark::RegisterBenchmark(("Detect/Library/" + size).c_str(), DetectBench, &s, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Detect/Ours/" + size).c_str(), DetectBench, &s, false)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace plix::bench
