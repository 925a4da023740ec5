// Peak memory of the renderer on a large photo, the cases with faces on several
// core counts. Each case runs the renderer as a child process and takes its
// peak resident size from the kernel when it ends.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/file_path.hpp"
#include "bench/bench_common.hpp"
#include "effects/catalogue.hpp"

extern char** environ;

namespace plix::bench {
namespace {

constexpr int kWidth = 8000, kHeight = 6000;
constexpr double kPictureBytes = 3.0 * kWidth * kHeight;
// What a render may take: three times the picture for each one rendered at
// once, and 200 MB for the program and its libraries.
constexpr double Budget(int atOnce) { return atOnce * 3 * kPictureBytes + 200e6; }
// A folder is rendered by this many jobs, each given two photos, so that
// anything a job kept from its first photo would still be held during its second.
constexpr int kJobs = 2, kFolderPhotos = 2 * kJobs;

// Files of this run, removed when it ends.
struct Scratch {
  Scratch() : folder(std::filesystem::temp_directory_path() / ("plix-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
};

const Scratch& Files() {
  static const Scratch scratch;
  return scratch;
}

// The face fixture scaled up to 8000 x 6000, stored as a JPEG as a camera would, made once.
const std::string& LargePhoto() {
  static const std::string path = [] {
    const cv::Mat small = cv::imread(std::string(PLIX_TEST_DATA) + "/astronaut.png", cv::IMREAD_COLOR);
    cv::Mat large;
    cv::resize(small, large, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
    const std::string file = (Files().folder / "photo.jpg").string();
    cv::imwrite(file, large, {cv::IMWRITE_JPEG_QUALITY, 95});
    return file;
  }();
  return path;
}

// A folder of kFolderPhotos copies of the large photo, made once.
const std::string& LargePhotoFolder() {
  static const std::string path = [] {
    const std::filesystem::path folder = Files().folder / "photos";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFolderPhotos; ++i) {
      std::filesystem::copy_file(LargePhoto(), folder / ("photo" + std::to_string(i) + ".jpg"));
    }
    return folder.string();
  }();
  return path;
}

// The core counts the renderer's faces are measured on, each a case of its
// own where this machine has that many.
constexpr int kCores[] = {1, 2, 4, 8, 16};

// A program's peak resident size in bytes, or -1 when it fails; with cores
// > 0 it runs on that many of the cores this process may use (its thread pool
// is as large), which the child takes from the thread that spawns it.
double PeakOf(const std::string& program, std::vector<std::string> args, int cores = 0) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  cpu_set_t allowed, chosen;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return -1;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  }
  if (cores > 0 && sched_setaffinity(0, sizeof(chosen), &chosen) != 0) return -1;
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (cores > 0) sched_setaffinity(0, sizeof(allowed), &allowed);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss * 1024.0;
}

double PeakOfRender(const std::vector<std::string>& args, int cores = 0) { return PeakOf(PLIX_RENDER, args, cores); }

// A second of 4096 x 4096 video at 10 frames a second in ffmpeg's test pattern, made once per codec.
constexpr int kVideoSide = 4096;
std::string LargeVideo(const std::string& name, const std::string& codec) {
  const std::string path = (Files().folder / name).string();
  if (!std::filesystem::exists(path)) {
    PeakOf("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "testsrc2=s=" + std::to_string(kVideoSide) + "x" + std::to_string(kVideoSide) + ":r=10:d=1",
                      "-c:v", codec, "-pix_fmt", codec == "ffv1" ? "bgr0" : "yuv420p", path});
  }
  return path;
}

// The peak of one render against what it may take.
void PeakMemory(benchmark::State& state, const std::vector<std::string>& args, double budget, int cores) {
  cpu_set_t allowed;
  if (cores > 0 && (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < cores)) {
    return state.SkipWithError("this machine has fewer cores");
  }
  double peak = 0;
  for (auto _ : state) peak = PeakOfRender(args, cores);
  if (peak < 0) return state.SkipWithError("the renderer failed");
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["of_budget"] = peak / budget;
}

std::vector<std::string> EffectArguments(const std::string& effect, bool faces) {
  std::vector<std::string> args = {"--effect", effect};
  if (faces) args.insert(args.end(), {"--faces", "--cascade", PLIX_CASCADE});
  return args;
}

// The cases with faces once per core count, as NAME/cores:N, and on all the
// cores this process may use, as NAME; the others once.
void RegisterOnCores(const std::string& name, bool faces, const std::function<void(benchmark::State&, int)>& run) {
  std::vector<int> counts = {0};
  if (faces) counts.insert(counts.end(), std::begin(kCores), std::end(kCores));
  for (const int cores : counts) {
    const std::string full = name + (cores > 0 ? "/cores:" + std::to_string(cores) : "");
    benchmark::RegisterBenchmark(full.c_str(), [run, cores](benchmark::State& st) { run(st, cores); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
}

}  // namespace

void RegisterMemoryBenchmarks() {
  std::vector<std::pair<std::string, bool>> cases = {{"none", false}, {"none", true}, {"swirl", true}};
  for (const Effect& e : kEffects) cases.emplace_back(e.name, false);
  for (const auto& [effect, faces] : cases) {
    const std::string name = "PeakMemory/" + effect + (faces ? "+faces" : "") + "/8000x6000";
    RegisterOnCores(name, faces, [effect = effect, faces = faces](benchmark::State& st, int cores) {
      std::vector<std::string> args = EffectArguments(effect, faces);
      args.insert(args.end(), {LargePhoto(), (Files().folder / "out.png").string()});
      PeakMemory(st, args, Budget(1), cores);
    });
  }
  // Videos against ffmpeg doing the same job in the same run: the renderer may take 10 % more.
  const struct {
    const char* name;
    const char* input;
    const char* codec;
    std::vector<std::string> render, ffmpeg;  // the options besides input and output
  } videos[] = {
      {"ffv1", "big.mkv", "ffv1", {"--lossless"}, {"-pix_fmt", "bgr0", "-c:v", "ffv1", "-level", "3", "-slices", "4"}},
      {"h264", "big.mp4", "libx264", {}, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast"}},
  };
  for (const auto& v : videos) {
    const std::string name = std::string("PeakMemory/video-") + v.name + "-negative/4096x4096";
    benchmark::RegisterBenchmark(name.c_str(), [v](benchmark::State& st) {
      const std::string input = LargeVideo(v.input, v.codec), output = (Files().folder / v.input).string() + ".out";
      std::vector<std::string> render = v.render;
      std::vector<std::string> ffmpeg = {"-nostdin", "-v", "error", "-y", "-i", input, "-vf", "negate"};
      render.insert(render.end(), {"--quiet", "--effect", "negative", input, output + FileExtension(v.input)});
      ffmpeg.insert(ffmpeg.end(), v.ffmpeg.begin(), v.ffmpeg.end());
      ffmpeg.push_back(output + "-ffmpeg" + FileExtension(v.input));
      double peak = 0, theirs = 0;
      for (auto _ : st) {
        peak = PeakOfRender(render);
        theirs = PeakOf("ffmpeg", ffmpeg);
      }
      if (peak < 0 || theirs < 0) return st.SkipWithError("the renderer or ffmpeg failed");
      st.counters["peak_MB"] = peak / 1e6;
      st.counters["ffmpeg_MB"] = theirs / 1e6;
      st.counters["of_ffmpeg"] = peak / theirs;
    })->Iterations(1)->Unit(benchmark::kSecond);
  }
  // A folder through the jobs, with a geometric effect and faces.
  const std::string folder = "PeakMemory/folder-jobs" + std::to_string(kJobs) + "-concave+faces/8000x6000";
  RegisterOnCores(folder, true, [](benchmark::State& st, int cores) {
    std::vector<std::string> args = EffectArguments("concave", true);
    args.insert(args.end(), {"--jobs", std::to_string(kJobs), LargePhotoFolder(), (Files().folder / "out").string()});
    PeakMemory(st, args, Budget(kJobs), cores);
  });
}

}  // namespace plix::bench
