// A hostile frei0r host: drives each plugin file it is given through the
// frei0r API with hostile sizes, parameter values, call orders, threads and
// floating-point modes, case after case, and stops at the first call that
// crashes, loses the host's mode, or gives another picture than the same call
// in an ordinary host (one thread, the default mode, a separate output frame).
//
//   plix-plugin-fuzz [--seed N] [--seconds S] [--case K] PLUGIN.so...
//
// Case K of a seed is the same on every run: --case K runs it alone.
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frei0r/loaded_plugin.hpp"
#include "tests/support/host_float_modes.hpp"

namespace plix {
namespace {

using test::HostFloatMode;

// The case under way, written out as it is when a signal ends the run.
char currentCase[512] = "before the first case\n";

void SayCaseAndDie(int signal) {
  const char lead[] = "plix-plugin-fuzz: stopped by a signal in ";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, lead, sizeof lead - 1);
  written = write(STDERR_FILENO, currentCase, std::strlen(currentCase));
  std::raise(signal);  // SA_RESETHAND: the default action now
}

void SayCaseOnSignals() {
  struct sigaction action {};
  action.sa_handler = SayCaseAndDie;
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

// A failed check: the case and what went wrong, then the run ends with status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "plix-plugin-fuzz: %s  %s\n", what.c_str(), currentCase);
  std::exit(1);
}

using Frame = std::vector<uint32_t>;

struct Plugin {
  std::string path;
  std::unique_ptr<LoadedPlugin> loaded;
  f0r_plugin_info_t info{};
  std::vector<f0r_param_info_t> params;
};

// One case's choices, all drawn from its own generator.
class Case {
 public:
  Case(const Plugin& plugin, uint64_t seed, uint64_t number)
      : p_(*plugin.loaded), plugin_(plugin) {
    // Every bit of both numbers: a seed_seq keeps 32 of each value.
    std::seed_seq seeds{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(number),
                        static_cast<uint32_t>(number >> 32)};
    random_.seed(seeds);
  }

  void Run() {
    if (Chance(0.1)) return HugeSize();
    for (int op = 0, ops = Pick(1, 8); op < ops; ++op) {
      if (instance_ == nullptr) Construct();
      switch (Pick(0, 6)) {
        case 0: SetParams(); break;
        case 1: case 2: Update(); break;
        case 3: UpdateWithoutFrames(); break;
        case 4: UpdateOnThreads(); break;
        case 5: Interleaved(); break;
        case 6: Destruct(); break;
      }
    }
    Destruct();
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <typename T, size_t N>
  const T& OneOf(const T (&values)[N]) {
    return values[Pick(0, N - 1)];
  }

  // Widths and heights: 0, 1, odd, even, and now and then enough pixels for the library's threads.
  unsigned Side() {
    constexpr unsigned kSides[] = {0, 1, 2, 3, 7, 8, 13, 61, 64, 97, 255, 257};
    return Chance(0.7) ? OneOf(kSides) : static_cast<unsigned>(Pick(1, 330));
  }

  double Value() {
    constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -0.0, 0.0, 0.005, 0.015, 0.1, 0.125, 0.5, 0.49999999999999994, 1.0,
                                  1.0000000000000002, 2.0, -1.0, 100.0};
    return Chance(0.8) ? OneOf(kValues) : std::uniform_real_distribution<double>(-2, 3)(random_);
  }

  double Time() {
    constexpr double kTimes[] = {0.0, 1234.567, -9223372036854775.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1e300};
    return OneOf(kTimes);
  }

  const HostFloatMode& Mode() { return OneOf(test::kHostFloatModes); }

  // A picture of the instance's size: noise, one colour, or a gradient, alpha bytes included.
  Frame Picture(size_t pixels) {
    Frame frame(pixels);
    const int kind = Pick(0, 2);
    const uint32_t colour = static_cast<uint32_t>(random_());
    for (size_t i = 0; i < pixels; ++i) {
      frame[i] = kind == 0 ? static_cast<uint32_t>(random_()) : kind == 1 ? colour : static_cast<uint32_t>(i * 0x01030507u);
    }
    return frame;
  }

  size_t Pixels() const { return static_cast<size_t>(width_) * height_; }

  std::string Shape() const { return std::to_string(width_) + " x " + std::to_string(height_); }

  void Construct() {
    width_ = Side(), height_ = Side();
    instance_ = p_.construct(width_, height_);
    if (instance_ == nullptr) Fail("refused to construct at " + Shape());
  }

  void Destruct() {
    if (instance_ != nullptr) p_.destruct(instance_);
    instance_ = nullptr;
  }

  // Sizes no host can hand a frame of: constructed or refused, never updated.
  void HugeSize() {
    constexpr std::pair<unsigned, unsigned> kHuge[] = {{UINT_MAX, UINT_MAX}, {1u << 31, 1}, {INT_MAX, INT_MAX},
                                                      {1 << 20, 1 << 20},    {65536, 65536}, {1, UINT_MAX}};
    const auto [width, height] = OneOf(kHuge);
    f0r_instance_t huge = p_.construct(width, height);
    if (huge == nullptr) return;
    instance_ = huge;
    SetParams();
    Destruct();
  }

  // Every parameter, and indices beside them, set to hostile values; what the
  // instance then gives back is a value a host may set again.
  void SetParams() {
    const int count = plugin_.info.num_params;
    for (int index = -2; index < count + 2; ++index) {
      if (Chance(0.3)) continue;
      double before = -7, value = Value(), after = -7;
      const bool real = index >= 0 && index < count;
      if (real) p_.getParam(instance_, &before, index);
      {
        const test::InHostFloatMode host(Mode());
        p_.setParam(instance_, &value, index);
      }
      if (!real) continue;
      p_.getParam(instance_, &after, index);
      const std::string name = plugin_.params[index].name;
      if (!std::isfinite(after) || after < 0 || after > 1) {
        Fail(name + " set to " + std::to_string(value) + " reads back as " + std::to_string(after));
      }
      if (plugin_.params[index].type == F0R_PARAM_BOOL && after != 0 && after != 1) {
        Fail(name + " reads back as " + std::to_string(after) + ", neither 0 nor 1");
      }
      if (std::isnan(value) && after != before) Fail(name + " set to NaN changed from " + std::to_string(before));
    }
    double ignored = 0;
    p_.getParam(instance_, nullptr, 0);
    p_.setParam(instance_, nullptr, 0);
    p_.getParam(instance_, &ignored, count);
  }

  // The picture the same call gives in an ordinary host.
  Frame Ordinary(const Frame& in) {
    Frame out(in.size(), 0x5A5A5A5A);
    p_.update(instance_, 0, in.data(), out.data());
    return out;
  }

  // One call on `in` in a hostile mode, in place or into another frame.
  Frame Hostile(const Frame& in, const HostFloatMode& mode, bool inPlace, double time) {
    Frame out = inPlace ? in : Frame(in.size(), 0xA5A5A5A5);
    const uint32_t* source = inPlace ? out.data() : in.data();
    test::FloatState before, after;
    {
      const test::InHostFloatMode host(mode);
      before = test::CurrentFloatState();
      p_.update(instance_, time, source, out.data());
      after = test::CurrentFloatState();
    }
    if (before != after) {
      Fail(std::string("the host's floating-point mode \"") + mode.name + "\" came back changed at " + Shape());
    }
    return out;
  }

  // The frame's alpha bytes are the input's, and its picture that of the ordinary call.
  void Check(const Frame& in, const Frame& out, const Frame& ordinary, const std::string& how) {
    for (size_t i = 0; i < in.size(); ++i) {
      if ((out[i] >> 24) != (in[i] >> 24)) Fail(how + ": pixel " + std::to_string(i) + " lost its alpha byte");
      if (out[i] != ordinary[i]) Fail(how + ": pixel " + std::to_string(i) + " differs from the ordinary call's");
    }
  }

  void Update() {
    const Frame in = Picture(Pixels());
    const HostFloatMode& mode = Mode();
    const bool inPlace = Chance(0.5);
    const Frame out = Hostile(in, mode, inPlace, Time());
    Check(in, out, Ordinary(in), std::string(inPlace ? "in place" : "into another frame") + " in mode \"" +
                                     mode.name + "\" at " + Shape());
  }

  // No input frame, no output frame, no instance: nothing written, nothing broken.
  void UpdateWithoutFrames() {
    const Frame in = Picture(Pixels());
    Frame out(Pixels(), 0x5A5A5A5A);
    const Frame untouched = out;
    p_.update(instance_, Time(), nullptr, out.data());
    p_.update(nullptr, Time(), in.data(), out.data());
    if (out != untouched) Fail("an update without an input frame or an instance wrote its output at " + Shape());
    p_.update(instance_, Time(), in.data(), nullptr);
  }

  // The instance called from several threads at once, each on its own frame
  // and in its own mode, as MLT calls it on the bands of a frame.
  void UpdateOnThreads() {
    const int count = Pick(2, 8);
    std::vector<Frame> ins, outs(count);
    std::vector<const HostFloatMode*> modes;
    for (int t = 0; t < count; ++t) ins.push_back(Picture(Pixels())), modes.push_back(&Mode());
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
      threads.emplace_back([&, t] { outs[t] = Hostile(ins[t], *modes[t], false, t); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < count; ++t) {
      Check(ins[t], outs[t], Ordinary(ins[t]),
            "thread " + std::to_string(t) + " of " + std::to_string(count) + " at " + Shape());
    }
  }

  // Another instance of another size constructed, updated and destroyed between two calls of this one.
  void Interleaved() {
    const unsigned width = Side(), height = Side();
    f0r_instance_t other = p_.construct(width, height);
    if (other == nullptr) Fail("refused to construct a second instance");
    const Frame in = Picture(Pixels());
    const Frame first = Ordinary(in);
    Frame otherIn = Picture(static_cast<size_t>(width) * height), otherOut(otherIn.size());
    p_.update(other, 0, otherIn.data(), otherOut.data());
    if (Chance(0.5)) p_.destruct(other), other = nullptr;
    Check(in, Ordinary(in), first, "after an instance of " + std::to_string(width) + " x " + std::to_string(height));
    if (other != nullptr) p_.destruct(other);
  }

  const LoadedPlugin& p_;
  const Plugin& plugin_;
  std::mt19937_64 random_;
  f0r_instance_t instance_ = nullptr;
  unsigned width_ = 0, height_ = 0;
};

int Usage() {
  std::fprintf(stderr, "usage: plix-plugin-fuzz [--seed N] [--seconds S] [--case K] PLUGIN.so...\n");
  return 2;
}

int Main(int argc, char** argv) {
  uint64_t seed = 1;
  double seconds = 10;
  long long only = -1;
  std::vector<Plugin> plugins;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "--seed" || arg == "--seconds" || arg == "--case";
    if (valued && i + 1 == argc) return Usage();
    if (arg == "--seed") {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seconds") {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--case") {
      only = std::strtoll(argv[++i], nullptr, 10);
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      Plugin plugin;
      plugin.path = arg;
      plugin.loaded = std::make_unique<LoadedPlugin>(arg);
      if (!plugin.loaded->complete()) {
        std::fprintf(stderr, "plix-plugin-fuzz: %s\n", plugin.loaded->error.c_str());
        return 1;
      }
      plugins.push_back(std::move(plugin));
    }
  }
  if (plugins.empty()) return Usage();
  SayCaseOnSignals();
  for (Plugin& plugin : plugins) {
    std::snprintf(currentCase, sizeof currentCase, "%s: its init and descriptions\n", plugin.path.c_str());
    if (plugin.loaded->init() != 1) Fail("f0r_init failed");
    plugin.loaded->info(&plugin.info);
    if (plugin.info.plugin_type != F0R_PLUGIN_TYPE_FILTER || plugin.info.num_params < 0) Fail("not a filter");
    for (int index = -2; index < plugin.info.num_params + 2; ++index) {
      f0r_param_info_t param{};
      plugin.loaded->paramInfo(&param, index);
      if (index >= 0 && index < plugin.info.num_params) {
        if (param.name == nullptr || (param.type != F0R_PARAM_BOOL && param.type != F0R_PARAM_DOUBLE)) {
          Fail("parameter " + std::to_string(index) + " has no name or another type than a bool or a double");
        }
        plugin.params.push_back(param);
      }
    }
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long long cases = 0;
  for (long long number = only < 0 ? 0 : only; only < 0 ? std::chrono::steady_clock::now() < end : number == only;
       ++number, ++cases) {
    const Plugin& plugin = plugins[number % plugins.size()];
    std::snprintf(currentCase, sizeof currentCase, "%s: case %lld of seed %llu (--seed %llu --case %lld)\n",
                  plugin.path.c_str(), number, static_cast<unsigned long long>(seed),
                  static_cast<unsigned long long>(seed), number);
    Case(plugin, seed, static_cast<uint64_t>(number)).Run();
  }
  for (const Plugin& plugin : plugins) plugin.loaded->deinit();
  std::printf("plix-plugin-fuzz: %lld cases over %zu plugins, seed %llu: no fault\n", cases, plugins.size(),
              static_cast<unsigned long long>(seed));
  return 0;
}

}  // namespace
}  // namespace plix

int main(int argc, char** argv) { return plix::Main(argc, argv); }
