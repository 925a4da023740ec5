// One f0r_update of each plugin on a BGRA frame of each bench size, the peer
// frei0r plugins that do something alike at 640x480, and a plain copy of the same 4-byte frame.
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench/bench_common.hpp"
#include "effects/catalogue.hpp"
#include "frei0r/loaded_plugin.hpp"

namespace plix::bench {
namespace {

// Plugins are timed through their shared libraries, ours and the peers by the same Update, which
// differs only in the path it is given. Input frames are made here from the BGR bench frame, with
// alpha filled in as 255, before any timing. The plain copy moves the same bytes, which gives a
// floor to read the plugin times against.
cv::Mat BenchFrameBgra(const FrameSize& size) {
  cv::Mat bgra;
  cv::cvtColor(BenchFrame(size.width, size.height), bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

void Update(benchmark::State& state, const std::string& path, const FrameSize& size) {
  const LoadedPlugin plugin(path);
  // The order matters: init is not called on an incomplete plugin. In frei0r an init result of 1
  // means success.
  if (!plugin.complete() || plugin.init() != 1) return state.SkipWithError(plugin.error.c_str());
  const cv::Mat in = BenchFrameBgra(size);
  cv::Mat out(in.size(), in.type());
  f0r_instance_t instance = plugin.construct(in.cols, in.rows);
  for (auto _ : state) {
    // frei0r passes no stride, so both images must be continuous, as freshly allocated ones are,
    // and of the size given to construct.
    plugin.update(instance, 0, reinterpret_cast<const uint32_t*>(in.data), reinterpret_cast<uint32_t*>(out.data));
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  plugin.destruct(instance);
}

void Copy(benchmark::State& state, const FrameSize& size) {
  const cv::Mat in = BenchFrameBgra(size);
  cv::Mat out(in.size(), in.type());
  for (auto _ : state) {
    // The target already has the right size and type, so nothing is allocated here.
    in.copyTo(out);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterFrei0rBenchmarks() {
  for (const FrameSize& s : kSizes) {
    const std::string size = std::string("/") + s.name;
    benchmark::RegisterBenchmark(("Frei0rCopy" + size).c_str(), Copy, s);
    for (const Effect& e : kEffects) {
      // For sketch at 640x480 this registers Frei0r/sketch/640x480, which loads plix-sketch.so.
      benchmark::RegisterBenchmark(("Frei0r/" + std::string(e.name) + size).c_str(), Update,
                                   std::string(PLIX_FREI0R_DIR) + "/plix-" + e.name + ".so", s);
    }
  }
  const std::string vga = std::string("/") + kSizes[0].name;
  for (const Frei0rPeer& peer : kFrei0rPeers) {
    benchmark::RegisterBenchmark(("Frei0rPeer/" + std::string(peer.effect) + vga).c_str(), Update,
                                 std::string(PLIX_FREI0R_PEERS) + "/" + peer.plugin + ".so", kSizes[0]);
  }
}

}  // namespace plix::bench
