// The yardstick copy, the face marker, the face detector beside the library's
// at several sizes and thread counts, what a gather costs here, and a whole
// tick of the frame loop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"
#include "bench/bench_common.hpp"
#include "detect/face_marker.hpp"
#include "live/effect_grid.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"
#include "tests/support/frame_stand_ins.hpp"

namespace plix::bench {
namespace {

// The target gets its buffer before the loop, with the frame's size and type, so copyTo reuses it
// and the timing holds no allocation.
void Copy(benchmark::State& state, const FrameSize* s) {
  const cv::Mat frame = BenchFrame(s->width, s->height);
  cv::Mat target(frame.size(), frame.type());
  for (auto _ : state) {
    frame.copyTo(target);
    // Together these two calls make the compiler treat the copied pixels as read, so it cannot
    // drop the copy.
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
    // Each pass starts from the unmarked picture, so nothing MarkFaces does to the frame reaches
    // the next pass. The copy that restores it stays out of the timing.
    state.PauseTiming();
    picture.copyTo(frame);
    state.ResumeTiming();
    MarkFaces(frame, cascade.get());
  }
}

// The library's detector and ours on the reduced grey copy of a frame with a
// face, with the library's thread pool as it is or cut to `threads`.
void DetectBench(benchmark::State& state, const FrameSize* s, bool library, int threads) {
  const cv::Mat grey = ReducedGrey(FaceFrame(s->width, s->height));
  cv::CascadeClassifier classifier;
  auto cascade = BenchCascade();
  if (!cascade || !classifier.load(PLIX_CASCADE)) return state.SkipWithError("no cascade");
  // The thread count is a setting of the whole process, so it is saved here and put back after the
  // loop; otherwise the one-thread runs would slow the benchmarks after them. Our detector follows
  // it too, because Detect with default settings asks cv::getNumThreads().
  const int poolThreads = cv::getNumThreads();
  if (threads > 0) cv::setNumThreads(threads);
  std::vector<cv::Rect> faces;
  for (auto _ : state) {
    if (library) {
      // Scale step, neighbours, flags and smallest size must match what Cascade::Detect uses, or
      // the two timings would cover different work.
      classifier.detectMultiScale(grey, faces, 1.1, 2, 0, cv::Size(30, 30));
    } else {
      faces = cascade->Detect(grey);
    }
    benchmark::DoNotOptimize(faces.data());
  }
  cv::setNumThreads(poolThreads);
}

#if defined(__x86_64__)

// What one 8-lane gather costs against eight scalar loads of the same values,
// each kLoadRounds times per iteration from a table the cache holds.
struct LoadTable {
  std::vector<int32_t> values = std::vector<int32_t>(4096);
  std::vector<int32_t> at = std::vector<int32_t>(8 * kLoadRounds);
  // The fixed seed gives the same values and indices on every run. The upper bound of uniform is
  // exclusive, so indices stay within 0..4095.
  LoadTable() {
    cv::RNG rng(3);
    for (int32_t& v : values) v = static_cast<int32_t>(rng.next());
    for (int32_t& i : at) i = rng.uniform(0, static_cast<int>(values.size()));
  }
};

// The attribute allows AVX2 instructions in this function alone, so a caller must first check that
// the processor has them, as LoadBench does.
__attribute__((target("avx2"))) int32_t Gathered(const LoadTable& t) {
  __m256i total = _mm256_setzero_si256();
  for (int r = 0; r < kLoadRounds; ++r) {
    // Round r takes indices 8r to 8r+7. The load is the unaligned one because a vector's buffer
    // need not start on a 32-byte boundary.
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.at.data() + 8 * r));
    // The scale of 4 is the size of an int32_t: index 10 reads at byte 40.
    total = _mm256_add_epi32(total, _mm256_i32gather_epi32(t.values.data(), at, 4));
  }
  alignas(32) int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return lanes[0] ^ lanes[7];
}

int32_t Loaded(const LoadTable& t) {
  int32_t total = 0;
  for (int i = 0; i < 8 * kLoadRounds; ++i) total += t.values[t.at[i]];
  return total;
}

void LoadBench(benchmark::State& state, bool gather) {
  if (gather && !CpuHas(InstructionSet::kAvx2)) return state.SkipWithError("no AVX2");
  const LoadTable table;
  for (auto _ : state) benchmark::DoNotOptimize(gather ? Gathered(table) : Loaded(table));
}

#endif

// Takes the frame and shows it nowhere, so a measured tick holds no display cost.
class NullSurface : public ViewSurface {
 public:
  void Present(const cv::Mat& frame) override { benchmark::DoNotOptimize(frame.data); }
};

void TickBench(benchmark::State& state, const FrameSize* s) {
  auto cascade = BenchCascade();
  if (!cascade) return state.SkipWithError("no cascade");
  // Not a still source: the loop would work on its picture only once.
  PictureEveryTick source(FaceFrame(s->width, s->height));
  NullSurface surface;
  FrameLoop loop(&source, surface, cascade.get());
  for (auto _ : state) loop.Tick();
}

// The tiles of the effects view in the window, whose picture area is 455 × 328
// dialog units (about 683 × 533 pixels with its usual font), four cells to a
// row and three rows, less the labels; sizes that do not divide the frame's.
const cv::Size kGridTile(164, 157);

// What the effects view adds to a tick once its tables are made: every
// effect's picture of the whole frame, each scaled down to a tile.
void EffectGridBench(benchmark::State& state, const FrameSize* s) {
  const cv::Mat frame = BenchFrame(s->width, s->height);
  const cv::Size tile = EffectGrid::TileSize(frame.size(), kGridTile);
  EffectGrid grid;
  for (auto _ : state) {
    grid.Update(frame, Faces{}, tile);
    benchmark::DoNotOptimize(grid.tile(kGridTiles - 1).data);
    benchmark::ClobberMemory();
  }
}

// What the effects view may cost at most: every effect on the whole frame, as
// the live view applies them, and one scaling of the frame down to a tile.
void EffectGridBoundBench(benchmark::State& state, const FrameSize* s) {
  cv::Mat frame = BenchFrame(s->width, s->height);
  const cv::Size tile = EffectGrid::TileSize(frame.size(), kGridTile);
  RemapTables tables;
  cv::Mat small;
  for (auto _ : state) {
    for (const Effect& effect : kEffects) ApplyEffect(frame, effect.index, &tables);
    cv::resize(frame, small, tile, 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(small.data);
    benchmark::ClobberMemory();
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
    benchmark::RegisterBenchmark(("Routine/EffectGrid/" + size).c_str(), EffectGridBench, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Routine/EffectGridBound/" + size).c_str(), EffectGridBoundBench, &s)
        ->Unit(benchmark::kMillisecond);
  }
  for (const FrameSize& s : kDetectSizes) {
    for (const int threads : kDetectThreads) {
      const std::string name = std::string(s.name) + (threads > 0 ? "/threads:" + std::to_string(threads) : "");
      benchmark::RegisterBenchmark(("Detect/Library/" + name).c_str(), DetectBench, &s, true, threads)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Detect/Ours/" + name).c_str(), DetectBench, &s, false, threads)
          ->Unit(benchmark::kMillisecond);
    }
  }
#if defined(__x86_64__)
  benchmark::RegisterBenchmark("Detect/Gather8", LoadBench, true);
  benchmark::RegisterBenchmark("Detect/EightLoads", LoadBench, false);
#endif
}

}  // namespace plix::bench
