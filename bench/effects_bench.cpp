// Every effect of the catalogue, shipped and reference, at the benchmark sizes;
// sketch and emboss also on each instruction set the processor runs.
#include <string>

#include <benchmark/benchmark.h>

#include "base/cpu.hpp"
#include "bench/bench_common.hpp"
#include "effects/catalogue.hpp"
#include "effects/effects.hpp"
#include "effects/remap.hpp"
#include "tests/reference/reference.hpp"

namespace plix::bench {
namespace {

template <typename Routine>
void RunEffect(benchmark::State& state, Routine routine, int w, int h) {
  cv::Mat frame = BenchFrame(w, h);
  // Effects rewrite the frame in place; their time does not depend on its content.
  for (auto _ : state) {
    routine(frame);
    benchmark::DoNotOptimize(frame.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

// A one-off render's frame: the routine itself, which keeps no table.
void FirstFrame(benchmark::State& state, const Effect& e) {
  const cv::Mat picture = BenchFrame(kPhotoSize.width, kPhotoSize.height);
  cv::Mat frame;
  for (auto _ : state) {
    state.PauseTiming();
    picture.copyTo(frame);
    state.ResumeTiming();
    e.routine(frame, e.argument, {});
    benchmark::DoNotOptimize(frame.data);
    benchmark::ClobberMemory();
  }
}

// Faces on the benchmark's 640 x 480 frame, followed: a larger one right of
// the middle, which the lenses centre on, and a smaller one lower left.
const Faces kBenchFaces{{Circle{cv::Point(400, 200), 60}, Circle{cv::Point(200, 300), 40}}, true};

// Whether an effect's picture depends on the faces.
bool UsesFaces(const Effect& e) { return e.follows || e.routine == Privacy; }

}  // namespace

void RegisterEffectBenchmarks() {
  for (const char* name : kGeometricEffects) {
    const Effect& e = kEffects[FindEffect(name)];
    const std::string size = kPhotoSize.name;
    benchmark::RegisterBenchmark(("FirstFrame/" + std::string(name) + "/" + size).c_str(),
                                 [&e](benchmark::State& st) { FirstFrame(st, e); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/" + std::string(name) + "/" + size).c_str(),
                                 [&e](benchmark::State& st) {
                                   RunEffect(st, [&e](cv::Mat& f) { reference::kReferences[e.index](f, e.argument, {}); },
                                             kPhotoSize.width, kPhotoSize.height);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  for (const Effect& e : kEffects) {
    for (const FrameSize& s : kSizes) {
      // As the live view applies it, keeping the tables of the geometric effects.
      benchmark::RegisterBenchmark(
          ("Effect/" + std::string(e.name) + "/" + s.name).c_str(),
          [&e, &s](benchmark::State& st) {
            RemapTables tables;
            RunEffect(st, [&](cv::Mat& f) { ApplyEffect(f, e.index, &tables); }, s.width, s.height);
          });
    }
    const FrameSize& vga = kSizes[0];
    benchmark::RegisterBenchmark(
        ("Reference/" + std::string(e.name) + "/" + vga.name).c_str(),
        [&e, &vga](benchmark::State& st) {
          RunEffect(st, [&e](cv::Mat& f) { reference::kReferences[e.index](f, e.argument, {}); }, vga.width, vga.height);
        });
  }
  // "Effect/convex-faces/640x480" and so on: the effects that use the faces, with faces.
  for (const Effect& e : kEffects) {
    if (!UsesFaces(e)) continue;
    const FrameSize& vga = kSizes[0];
    const std::string name = std::string(e.name) + "-faces/" + vga.name;
    benchmark::RegisterBenchmark(("Effect/" + name).c_str(), [&e, &vga](benchmark::State& st) {
      RemapTables tables;
      RunEffect(st, [&](cv::Mat& f) { ApplyEffect(f, e.index, e.argument, &tables, kBenchFaces); }, vga.width,
                vga.height);
    });
    benchmark::RegisterBenchmark(("Reference/" + name).c_str(), [&e, &vga](benchmark::State& st) {
      RunEffect(st, [&](cv::Mat& f) { reference::Reference(f, e.index, e.argument, kBenchFaces); }, vga.width,
                vga.height);
    });
  }
  // "Effect/sketch-avx2/640x480" and so on, so that one run compares the paths.
  for (const InstructionSet set : kInstructionSets) {
    if (!CpuHas(set)) continue;
    for (const auto& [name, effect] : {std::make_pair("sketch", Sketch), std::make_pair("emboss", Emboss)}) {
      const FrameSize& vga = kSizes[0];
      benchmark::RegisterBenchmark(
          ("Effect/" + std::string(name) + "-" + InstructionSetName(set) + "/" + vga.name).c_str(),
          [effect = effect, set, &vga](benchmark::State& st) {
            const InstructionSetPin pin(set);
            RunEffect(st, effect, vga.width, vga.height);
          });
    }
  }
}

}  // namespace plix::bench
