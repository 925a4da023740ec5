// What recording and the virtual camera cost: the hand-over of a presented frame
// on the user-interface thread, the encoder's frames per second on its worker,
// and the colour conversion for a v4l2loopback device.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_common.hpp"
#include "live/recorder.hpp"
#include "live/virtual_camera.hpp"

namespace plix::bench {
namespace {

// Takes frames as fast as they come and keeps nothing.
class DiscardingWriter : public FrameWriter {
 public:
  bool Write(const cv::Mat& frame, int64_t, std::string*) override {
    benchmark::DoNotOptimize(frame.data);
    return true;
  }
  bool Finish(std::string*) override { return true; }
};

// The frame loop presents a fresh frame every tick; the recorder keeps it without
// a copy. Each frame is taken into the queue: the worker empties it between frames.
void HandOver(benchmark::State& state, const FrameSize* s, Recorder& recorder) {
  const cv::Mat frame = BenchFrame(s->width, s->height);
  int64_t handed = 0;
  for (auto _ : state) {
    recorder.Add(frame);
    state.PauseTiming();
    ++handed;
    while (recorder.written() < handed) std::this_thread::yield();
    state.ResumeTiming();
  }
  std::string error;
  recorder.Stop(&error);
  if (recorder.dropped() > 0) state.SkipWithError("frames were dropped");
}

void RecordTick(benchmark::State& state, const FrameSize* s) {
  Recorder recorder(std::make_unique<DiscardingWriter>(), SteadyMilliseconds);
  HandOver(state, s, recorder);
}

// The camera's output is opened on its worker with the first frame, before the timing counts.
void VirtualCameraTick(benchmark::State& state, const FrameSize* s) {
  auto camera = StartVirtualCamera([](cv::Size, std::string*) { return std::make_unique<DiscardingWriter>(); });
  HandOver(state, s, *camera);
}

// A frame in a v4l2loopback device's format, on an instruction set.
void Convert(benchmark::State& state, const FrameSize* s, void (*convert)(const cv::Mat&, uchar*, InstructionSet),
             InstructionSet set) {
  if (!CpuHas(set)) return state.SkipWithError("not on this processor");
  const cv::Mat frame = BenchFrame(s->width, s->height);
  std::vector<uchar> out(static_cast<size_t>(frame.total()) * 2);
  for (auto _ : state) {
    convert(frame, out.data(), set);
    benchmark::DoNotOptimize(out.data());
  }
}

// A recording's video file on the worker: frames of a camera-like picture, each
// moved a little, 33 ms apart.
void Encode(benchmark::State& state, const FrameSize* s) {
  char folder[] = "/tmp/plix-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no scratch folder");
  const cv::Mat picture = BenchFrame(s->width + 64, s->height);
  std::string error;
  auto writer = OpenVideoRecording(std::string(folder) + "/encode.mp4", cv::Size(s->width, s->height), false, &error);
  int64_t frame = 0;
  for (auto _ : state) {
    if (!writer || !writer->Write(picture(cv::Rect(frame % 64, 0, s->width, s->height)), frame * 33, &error)) break;
    ++frame;
  }
  // The frames the encoder still holds count too.
  if (writer && !writer->Finish(&error)) writer.reset();
  if (!writer) state.SkipWithError(error.c_str());
  std::filesystem::remove_all(folder);
}

}  // namespace

void RegisterRecordBenchmarks() {
  for (const FrameSize& s : kSizes) {
    benchmark::RegisterBenchmark(("Routine/RecordTick/" + std::string(s.name)).c_str(), RecordTick, &s);
    benchmark::RegisterBenchmark(("Routine/VirtualCameraTick/" + std::string(s.name)).c_str(), VirtualCameraTick, &s);
    using Conversion = void (*)(const cv::Mat&, uchar*, InstructionSet);
    const Conversion yuyv = BgrToYuyv, i420 = BgrToI420;
    for (const auto& [set, suffix] : {std::pair{InstructionSet::kSse2, "-sse2"}, {InstructionSet::kAvx512Vbmi, ""}}) {
      benchmark::RegisterBenchmark(("Routine/Yuyv" + std::string(suffix) + "/" + s.name).c_str(), Convert, &s, yuyv,
                                   set);
      benchmark::RegisterBenchmark(("Routine/I420" + std::string(suffix) + "/" + s.name).c_str(), Convert, &s, i420,
                                   set);
    }
    benchmark::RegisterBenchmark(("Fps/Encode/" + std::string(s.name)).c_str(), Encode, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace plix::bench
