// The renderer on a video: frames per second of the whole pipeline at 1280x720,
// from the decoded file to the encoded one.
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/bench_common.hpp"
#include "effects/catalogue.hpp"
#include "media/containers.hpp"
#include "media/video_writer.hpp"
#include "tools/render_video.hpp"

namespace plix::bench {
namespace {

constexpr int kClipFrames = 24;

// Files of this process in the temporary folder, removed at exit.
struct ScratchFile {
  explicit ScratchFile(const std::string& extension)
      : path(std::string(P_tmpdir) + "/plix-bench-" + std::to_string(getpid()) + extension) {}
  ~ScratchFile() { unlink(path.c_str()); }
  const std::string path;
};

// A lossless 25-frame-a-second clip of the face picture, made on first use.
const std::string& Clip() {
  static const ScratchFile clip(".mkv");
  static const bool made = [] {
    VideoSettings settings;
    settings.width = 1280;
    settings.height = 720;
    settings.timeBase = {1, 25};
    settings.frameRate = {25, 1};
    settings.codec = VideoCodec::kFfv1;
    std::string why;
    const auto writer = VideoWriter::Open(clip.path, settings, &why);
    const cv::Mat frame = FaceFrame(settings.width, settings.height);
    bool ok = writer != nullptr;
    for (int i = 0; ok && i < kClipFrames; ++i) ok = writer->Write(frame, i, &why);
    return ok && writer->Finish(&why);
  }();
  static const std::string none;
  return made ? clip.path : none;
}

void RenderVideoBench(benchmark::State& state, bool faces, bool lossless) {
  const auto cascade = faces ? BenchCascade() : nullptr;
  if (faces && !cascade) return state.SkipWithError("no cascade");
  if (Clip().empty()) return state.SkipWithError("cannot make the clip");
  const FrameStyle style{FindEffect("convex"), kNoArgument, false, cascade.get()};
  const ScratchFile out(lossless ? "-out.mkv" : "-out.mp4");
  Progress silent(stderr, false, "frames");
  // Each iteration renders the whole clip; the time counted is that of one frame.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    if (!RenderVideo(Clip(), out.path, style, lossless, kDefaultMaxPixels, silent, &message)) {
      return state.SkipWithError(message.c_str());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           kClipFrames);
  }
}

}  // namespace

void RegisterVideoBenchmarks() {
  for (const bool faces : {false, true}) {
    for (const bool lossless : {false, true}) {
      const std::string name = std::string("Fps/Render/") + (faces ? "convex+faces" : "convex") + "/1280x720/" +
                               (lossless ? "lossless" : "h264");
      benchmark::RegisterBenchmark(name.c_str(), RenderVideoBench, faces, lossless)
          ->UseManualTime()
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace plix::bench
