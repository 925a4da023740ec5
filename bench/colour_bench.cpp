// The reader's and the writer's colour conversions at 1920x1080: ours, the
// swscale call they stand in for, and libyuv's conversion of the same kind
// (the ratios' yardstick), each on a BT.709 picture in 4:2:0.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/cpu.hpp"
#include "bench/bench_common.hpp"
#include "media/av_error.hpp"
#include "media/av_objects.hpp"
#include "media/bgr_to_yuv.hpp"
#include "media/video_colour.hpp"
#include "media/yuv_to_bgr.hpp"

namespace plix::bench {
namespace {

// Each case fetches one shared picture before its timed loop, so building it is not measured. Read
// cases turn the shared planes into a BGR image of their own; write cases turn the shared BGR
// image into their own copies of the planes, so the picture stays as it was made whatever order
// the cases run in. Buffers and the swscale context are also set up ahead of the loop, which
// leaves only the conversion inside.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr VideoColour kHd{1, false, 1, 1};

// The bench frame and its 4:2:0 planes, as the writer makes them.
struct Pictures {
  cv::Mat bgr = BenchFrame(kWidth, kHeight);
  std::vector<uint8_t> planes[3];
  // Rows are packed without padding: 1920 bytes of luma, 960 for each chroma plane. The
  // constructor sizes the vectors to match, 1920 x 1080 = 2073600 bytes and 960 x 540 = 518400
  // bytes.
  int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
  // These point into the vectors above, so a copy of this struct would still point into the
  // original's planes; Frames hands out a reference.
  uint8_t* data[3];
  Pictures() {
    planes[0].resize(static_cast<size_t>(kWidth) * kHeight);
    for (int p = 1; p < 3; ++p) planes[p].resize(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
    for (int p = 0; p < 3; ++p) data[p] = planes[p].data();
    // libyuv's RGB24 lies in memory as B, G, R, the byte order of an OpenCV BGR image, so no
    // channel swap is needed.
    libyuv::RGB24ToI420(bgr.data, static_cast<int>(bgr.step), data[0], strides[0], data[1], strides[1], data[2],
                        strides[2], kWidth, kHeight);
  }
};

Pictures& Frames() {
  static Pictures pictures;
  return pictures;
}

void ReadOurs(benchmark::State& state, InstructionSet set) {
  // The pin is held until the function returns, so it spans the whole loop; a set that does not
  // run here is reported as skipped instead of timed.
  const InstructionSetPin pin(set);
  if (!pin.Runs()) return state.SkipWithError("not run here");
  Pictures& p = Frames();
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    YuvToBgr(p.data, p.strides, AV_PIX_FMT_YUV420P, kWidth, kHeight, kHd, out.data, out.step);
    benchmark::DoNotOptimize(out.data);
  }
}

void WriteOurs(benchmark::State& state, InstructionSet set) {
  const InstructionSetPin pin(set);
  if (!pin.Runs()) return state.SkipWithError("not run here");
  Pictures& p = Frames();
  // Writing into p.planes would change the input of the read cases. Copying also touches the
  // memory beforehand, so the first pass does not pay for fresh pages.
  std::vector<uint8_t> planes[3] = {p.planes[0], p.planes[1], p.planes[2]};
  uint8_t* const yuv[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  for (auto _ : state) {
    BgrToYuv420(p.bgr.data, p.bgr.step, kWidth, kHeight, kHd, yuv, p.strides);
    benchmark::DoNotOptimize(yuv[0]);
  }
}

// A swscale conversion as the reader or the writer sets it up.
void Swscale(benchmark::State& state, bool read) {
  QuietenLibrary();
  Pictures& p = Frames();
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  // One context serves all iterations, so its setup cost stays out of the time. The read flag only
  // swaps the source and target formats.
  av::Scaler scaler(ColourScaler(nullptr, kWidth, kHeight, read ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24,
                                 read ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P, kHd));
  const uint8_t* bgr[1] = {p.bgr.data};
  uint8_t* target[1] = {out.data};
  const int bgrStride[1] = {static_cast<int>(p.bgr.step)}, targetStride[1] = {static_cast<int>(out.step)};
  std::vector<uint8_t> planes[3] = {p.planes[0], p.planes[1], p.planes[2]};
  uint8_t* yuv[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  for (auto _ : state) {
    if (read) {
      sws_scale(scaler.get(), p.data, p.strides, 0, kHeight, target, targetStride);
    } else {
      sws_scale(scaler.get(), bgr, bgrStride, 0, kHeight, yuv, p.strides);
    }
    // Either the BGR image or the planes were written, so one barrier on all memory covers both
    // directions.
    benchmark::ClobberMemory();
  }
}

void ReadLibyuv(benchmark::State& state) {
  Pictures& p = Frames();
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    libyuv::H420ToRGB24(p.data[0], p.strides[0], p.data[1], p.strides[1], p.data[2], p.strides[2], out.data,
                        static_cast<int>(out.step), kWidth, kHeight);
    benchmark::DoNotOptimize(out.data);
  }
}

void WriteLibyuv(benchmark::State& state) {
  Pictures& p = Frames();
  std::vector<uint8_t> planes[3] = {p.planes[0], p.planes[1], p.planes[2]};
  for (auto _ : state) {
    libyuv::RGB24ToI420(p.bgr.data, static_cast<int>(p.bgr.step), planes[0].data(), p.strides[0], planes[1].data(),
                        p.strides[1], planes[2].data(), p.strides[2], kWidth, kHeight);
    benchmark::DoNotOptimize(planes[0].data());
  }
}

}  // namespace

void RegisterColourBenchmarks() {
  for (const InstructionSet set : kInstructionSets) {
    // Every set is registered, even one this processor lacks; ReadOurs finds that out when the
    // case runs. The library keeps its own copy of the name, so the temporary string may go.
    benchmark::RegisterBenchmark((std::string("Colour/Read-1080/") + InstructionSetName(set)).c_str(), ReadOurs, set)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Colour/Read-1080/swscale", Swscale, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Colour/Read-1080/libyuv", ReadLibyuv)->Unit(benchmark::kMicrosecond);
  for (const InstructionSet set : kInstructionSets) {
    benchmark::RegisterBenchmark((std::string("Colour/Write-1080/") + InstructionSetName(set)).c_str(), WriteOurs,
                                 set)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Colour/Write-1080/swscale", Swscale, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Colour/Write-1080/libyuv", WriteLibyuv)->Unit(benchmark::kMicrosecond);
}

}  // namespace plix::bench
