// What recording and the virtual camera cost: the hand-over of a presented frame
// (and of the sound that came with it) on the user-interface thread, the
// encoder's frames per second on its worker, and the colour conversion for a
// v4l2loopback device.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/cpu.hpp"
#include "bench/bench_common.hpp"
#include "devices/yuv_colours.hpp"
#include "live/recorder.hpp"
#include "live/sources.hpp"
#include "live/virtual_camera.hpp"
#include "media/containers.hpp"
#include "media/video_writer.hpp"

namespace plix::bench {
namespace {

// Takes frames as fast as they come and keeps nothing.
class DiscardingWriter : public FrameWriter {
 public:
  bool Write(const cv::Mat& frame, int64_t, std::string*) override {
    benchmark::DoNotOptimize(frame.data);
    return true;
  }
  bool WriteSound(const SoundChunk& chunk, std::string*) override {
    benchmark::DoNotOptimize(chunk.samples.data());
    return true;
  }
  bool Finish(std::string*) override { return true; }
};

// A tick's worth of sound: how much comes with each frame of a 30 frames a second picture.
constexpr int kTickMs = 33;

// The frame loop presents a fresh frame every tick; the recorder keeps it without
// a copy. Each frame is taken into the queue: the worker empties it between frames.
// sound, when given, hands on the sound of the tick.
void HandOver(benchmark::State& state, const FrameSize* s, Recorder& recorder,
              const std::function<void()>& sound = nullptr) {
  const cv::Mat frame = BenchFrame(s->width, s->height);
  int64_t handed = 0;
  for (auto _ : state) {
    recorder.Add(frame);
    if (sound) sound();
    state.PauseTiming();
    ++handed;
    while (recorder.written() < handed) std::this_thread::yield();
    state.ResumeTiming();
  }
  std::string error;
  recorder.Stop(&error);
  if (recorder.dropped() > 0 || recorder.soundDropped() > 0) state.SkipWithError("frames or sound were dropped");
}

void RecordTick(benchmark::State& state, const FrameSize* s) {
  Recorder recorder(std::make_unique<DiscardingWriter>(), SteadyMilliseconds);
  HandOver(state, s, recorder);
}

// A microphone's stretch of a tick, 48 kHz stereo, copied as its thread hands it on.
void RecordTickWithSound(benchmark::State& state, const FrameSize* s) {
  Recorder recorder(std::make_unique<DiscardingWriter>(), SteadyMilliseconds);
  const SoundChunk heard{std::vector<float>(48 * kTickMs * 2, 0.25f), 48000, 2, 0};
  HandOver(state, s, recorder, [&] {
    SoundChunk chunk = heard;
    chunk.ms = SteadyMilliseconds();
    recorder.AddSound(std::move(chunk));
  });
}

// A playing video's frame (a tiny one, so that decoding it costs little) and,
// with sound, its sound handed on by its source each tick: ten seconds of a
// tone in AAC, played over again when through. Between ticks the source's
// sound thread is given the time it has while a video plays (here the ticks
// come faster than its clock, which moves a tick at a time).
void PlayTick(benchmark::State& state, const FrameSize* s, bool sound) {
  char folder[] = "/tmp/plix-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no scratch folder");
  const std::string path = std::string(folder) + "/tone.mp4";
  std::string error;
  {
    VideoSettings settings;
    settings.width = 32;
    settings.height = 32;
    settings.codec = VideoCodec::kMpeg4;
    settings.sound = true;
    auto writer = VideoWriter::Open(path, settings, &error);
    const cv::Mat frame = BenchFrame(32, 32);
    SoundChunk tone{std::vector<float>(4410 * 2), 44100, 2, 0};
    for (size_t i = 0; i < tone.samples.size(); ++i) tone.samples[i] = static_cast<float>(std::sin(i * 0.03));
    for (int64_t ms = 0; writer && ms < 10000; ms += 100) {
      tone.ms = ms;
      if (!writer->Write(frame, ms, &error) || !writer->WriteSound(tone, &error)) writer.reset();
    }
    if (!writer || !writer->Finish(&error)) {
      std::filesystem::remove_all(folder);
      return state.SkipWithError(error.c_str());
    }
  }
  Recorder recorder(std::make_unique<DiscardingWriter>(), SteadyMilliseconds);
  int64_t now = 0;
  std::unique_ptr<FrameSource> source;
  cv::Mat played;
  HandOver(state, s, recorder, [&] {
    now += kTickMs;
    if (!source || source->ended()) {
      state.PauseTiming();
      source = OpenSource(path, &error, [&now] { return now; });
      if (source && sound) source->SetSoundSink([&recorder](SoundChunk chunk) { recorder.AddSound(std::move(chunk)); });
      state.ResumeTiming();
    }
    if (source) source->Next(played);
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    state.ResumeTiming();
  });
  if (!source) state.SkipWithError(error.c_str());
  std::filesystem::remove_all(folder);
}

// The camera's output is opened on its worker with the first frame, before the timing counts.
void VirtualCameraTick(benchmark::State& state, const FrameSize* s) {
  auto camera = StartVirtualCamera([](cv::Size, std::string*) { return std::make_unique<DiscardingWriter>(); });
  HandOver(state, s, camera->recorder());
}

// A frame in a v4l2loopback device's format, on an instruction set.
void Convert(benchmark::State& state, const FrameSize* s, void (*convert)(const cv::Mat&, uchar*),
             InstructionSet set) {
  const InstructionSetPin pin(set);
  if (!pin.Runs()) return state.SkipWithError("not on this processor");
  const cv::Mat frame = BenchFrame(s->width, s->height);
  std::vector<uchar> out(static_cast<size_t>(frame.total()) * 2);
  for (auto _ : state) {
    convert(frame, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// A recording's video file on the worker: frames of a camera-like picture, each
// moved a little, 33 ms apart, written with settings (their size, the frames').
void EncodeWith(benchmark::State& state, const VideoSettings& settings) {
  char folder[] = "/tmp/plix-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no scratch folder");
  const cv::Mat picture = BenchFrame(settings.width + 64, settings.height);
  std::string error;
  auto writer = VideoWriter::Open(std::string(folder) + "/encode.mp4", settings, &error);
  int64_t frame = 0;
  for (auto _ : state) {
    const cv::Rect moved(frame % 64, 0, settings.width, settings.height);
    if (!writer || !writer->Write(picture(moved), frame * 33, &error)) break;
    ++frame;
  }
  // The frames the encoder still holds count too.
  if (writer && !writer->Finish(&error)) writer.reset();
  if (!writer) state.SkipWithError(error.c_str());
  state.SetItemsProcessed(frame);
  std::filesystem::remove_all(folder);
}

void Encode(benchmark::State& state, const FrameSize* s) {
  EncodeWith(state, RecordingSettings(cv::Size(s->width, s->height), false));
}

// A 1080p recording's encoder on the two threads of a two-core machine, with a
// preset; the line of the one recordings use says "chosen".
void Encode1080(benchmark::State& state, std::string preset) {
  VideoSettings settings = RecordingSettings(cv::Size(1920, 1080), false);
  settings.preset = std::move(preset);
  settings.threads = 2;
  EncodeWith(state, settings);
}

}  // namespace

void RegisterRecordBenchmarks() {
  for (const FrameSize& s : kSizes) {
    benchmark::RegisterBenchmark(("Routine/RecordTick/" + std::string(s.name)).c_str(), RecordTick, &s);
    benchmark::RegisterBenchmark(("Routine/RecordTickWithSound/" + std::string(s.name)).c_str(), RecordTickWithSound,
                                 &s);
    benchmark::RegisterBenchmark(("Routine/RecordPlayTick/" + std::string(s.name)).c_str(), PlayTick, &s, false);
    benchmark::RegisterBenchmark(("Routine/RecordPlayTickWithSound/" + std::string(s.name)).c_str(), PlayTick, &s,
                                 true);
    benchmark::RegisterBenchmark(("Routine/VirtualCameraTick/" + std::string(s.name)).c_str(), VirtualCameraTick, &s);
    using Conversion = void (*)(const cv::Mat&, uchar*);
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
  const std::string chosen = RecordingPreset(cv::Size(1920, 1080));
  for (const char* preset : {"ultrafast", "superfast", "veryfast"}) {
    const std::string name = "Fps/Encode-1080/" + std::string(preset) + (preset == chosen ? "-chosen" : "");
    benchmark::RegisterBenchmark(name.c_str(), Encode1080, std::string(preset))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace plix::bench
