// A frei0r filter over one effect of the catalogue. This file is built once;
// each plugin adds plugin_effect.cpp, which names its effect.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "base/float_mode.hpp"
#include "base/version.hpp"
#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"
#include "frei0r/bgra.hpp"
#include "frei0r/plugin_effect.hpp"
#include "pipeline/render_frame.hpp"

namespace plix {
namespace {

// The size parameter is the effect's argument in pixels divided by this.
constexpr double kSizeScale = 100;

// The catalogue entry this plugin runs; null when the catalogue has none of its name.
const Effect* PluginEffect() {
  static const Effect* const effect = [] {
    const int index = FindEffect(kPluginEffect);
    return index < 0 ? nullptr : &kEffects[index];
  }();
  return effect;
}

// Effects that run from the BGRA pixels into the other frame, as exactly as the
// catalogue's routine and faster than going through BGR; of the others, those
// the catalogue marks bgra rewrite the BGRA frame in place, the rest go through BGR.
struct DirectPath {
  const char* effect;
  void (*run)(const uint8_t* in, uint8_t* out, size_t pixels);
};
constexpr DirectPath kDirectPaths[] = {{"negative", InvertBgra}};

// This plugin's direct path, or null.
const DirectPath* PluginDirectPath() {
  for (const DirectPath& path : kDirectPaths) {
    if (std::strcmp(path.effect, PluginEffect()->name) == 0) return &path;
  }
  return nullptr;
}

// Parameters: "faces" first, so that it has the same place in every plugin for
// the hosts that set parameters by place, then "size" for the effects that
// take an argument, then "follow" for the lenses that can follow the faces.
bool HasSize() { return PluginEffect()->argument != kNoArgument; }
bool HasFollow() { return PluginEffect()->follows; }
int ParamCount() { return 1 + HasSize() + HasFollow(); }
bool IsFaces(int index) { return index == 0; }
bool IsSize(int index) { return HasSize() && index == 1; }
bool IsFollow(int index) { return HasFollow() && index == 1 + HasSize(); }

// The cascade PLIX_CASCADE names, loaded at the first frame that asks for faces;
// a plugin has no place of its own to look for one.
const Cascade* FaceCascade() {
  static const std::unique_ptr<Cascade> cascade = []() -> std::unique_ptr<Cascade> {
    const char* path = std::getenv("PLIX_CASCADE");
    if (path == nullptr || *path == '\0') {
      std::fprintf(stderr, "%s: faces are not circled: PLIX_CASCADE names no cascade file\n", kPluginName);
      return nullptr;
    }
    std::string why;
    std::unique_ptr<Cascade> loaded = LoadCascade(path, &why);
    if (!loaded) {
      std::fprintf(stderr, "%s: faces are not circled: cannot use cascade \"%s\": %s\n", kPluginName, path,
                   why.c_str());
    }
    return loaded;
  }();
  return cascade.get();
}

// What one call of f0r_update works in. A host may call one instance from
// several threads at once (MLT with its threads property), so each call takes
// a workspace that no other call holds.
struct Workspace {
  cv::Mat bgr;         // the frame as the effects take it
  RemapTables tables;  // a geometric effect's tables for the instance's frame size
};

struct Instance {
  int width = 0, height = 0;
  // Set by the host between calls, or from another thread during one.
  std::atomic<double> size{0};
  std::atomic<bool> faces{false};
  std::atomic<bool> follow{false};

  // A workspace for one call: one left by an earlier call, else a new one.
  std::unique_ptr<Workspace> Take() {
    {
      const std::lock_guard<std::mutex> lock(idleLock);
      if (!idle.empty()) {
        std::unique_ptr<Workspace> kept = std::move(idle.back());
        idle.pop_back();
        return kept;
      }
    }
    return std::make_unique<Workspace>();
  }

  // Keeps a call's workspace for the next; as many are kept as calls ran at once.
  void Give(std::unique_ptr<Workspace> workspace) {
    const std::lock_guard<std::mutex> lock(idleLock);
    idle.push_back(std::move(workspace));
  }

  // The catalogue's own argument for the effects that take none.
  int Argument() const {
    return HasSize() ? std::max(1, static_cast<int>(std::lround(size * kSizeScale))) : kNoArgument;
  }

 private:
  std::mutex idleLock;
  std::vector<std::unique_ptr<Workspace>> idle;
};

}  // namespace
}  // namespace plix

using plix::Instance;
using plix::Workspace;
using plix::PluginEffect;

int f0r_init() { return PluginEffect() != nullptr ? 1 : 0; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  static const std::string explanation =
      std::string(PluginEffect()->label) + " (" + PluginEffect()->name + "), the plix mirror effect";
  info->name = plix::kPluginName;
  info->author = "plix mirror";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_BGRA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = plix::kVersionMajor;
  info->minor_version = plix::kVersionMinor;
  info->num_params = plix::ParamCount();
  info->explanation = explanation.c_str();
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (plix::IsSize(index)) {
    static const std::string explanation = "Size in pixels / 100 (the mirror's: " +
                                           std::to_string(PluginEffect()->argument) + " pixels)";
    info->name = "size";
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = explanation.c_str();
  } else if (plix::IsFaces(index)) {
    info->name = "faces";
    info->type = F0R_PARAM_BOOL;
    info->explanation = "Circle the faces first (with the cascade file named by PLIX_CASCADE)";
  } else if (plix::IsFollow(index)) {
    info->name = "follow";
    info->type = F0R_PARAM_BOOL;
    info->explanation = "Centre on the largest face circled (with faces), else on the frame's centre";
  }
}

// The frame is made at the first update: a host may construct at sizes it never
// updates at. A size no frame can have (its width or height beyond int) is refused.
f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width > INT_MAX || height > INT_MAX) return nullptr;
  const plix::DefaultFloatMode mode;
  try {
    auto instance = std::make_unique<Instance>();
    instance->width = static_cast<int>(width);
    instance->height = static_cast<int>(height);
    instance->size = PluginEffect()->argument / plix::kSizeScale;
    return instance.release();
  } catch (...) {
    return nullptr;  // no memory: the host reports the failure
  }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

// Without an instance or a value there is nothing to set; NaN leaves the parameter as it was.
void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || param == nullptr) return;
  const double value = *static_cast<const double*>(param);
  if (std::isnan(value)) return;
  if (plix::IsSize(index)) self->size = std::clamp(value, 0.0, 1.0);
  if (plix::IsFaces(index)) self->faces = value >= 0.5;
  if (plix::IsFollow(index)) self->follow = value >= 0.5;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  const auto* self = static_cast<const Instance*>(instance);
  if (self == nullptr || param == nullptr) return;
  if (plix::IsSize(index)) *static_cast<double*>(param) = self->size;
  if (plix::IsFaces(index)) *static_cast<double*>(param) = self->faces ? 1.0 : 0.0;
  if (plix::IsFollow(index)) *static_cast<double*>(param) = self->follow ? 1.0 : 0.0;
}

// Time plays no part: every effect, noise included, gives the same picture for
// the same frame. Without an instance or either frame nothing is written.
void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || inframe == nullptr || outframe == nullptr) return;
  const auto* in = reinterpret_cast<const uint8_t*>(inframe);
  auto* out = reinterpret_cast<uint8_t*>(outframe);
  const size_t pixels = static_cast<size_t>(self->width) * static_cast<size_t>(self->height);
  if (pixels == 0) return;
  // The circles are drawn in BGR, so a frame with faces always goes that way.
  const bool faces = self->faces;
  static const plix::DirectPath* const direct = plix::PluginDirectPath();
  if (direct != nullptr && !faces) return direct->run(in, out, pixels);
  // The pictures are defined in the default mode, whatever the host's; the
  // library's threads take the mode of the thread that hands them the work.
  const plix::DefaultFloatMode mode;
  std::unique_ptr<Workspace> workspace;
  try {
    workspace = self->Take();
    const plix::Effect& e = *PluginEffect();
    if (e.bgra && !faces) {
      cv::Mat bgra(self->height, self->width, CV_8UC4, out);
      const plix::Faces centre{{}, self->follow};
      if (e.map != nullptr && out != in) {
        // A geometric effect reads the input frame itself instead of a copy.
        const cv::Mat before(self->height, self->width, CV_8UC4, const_cast<uint8_t*>(in));
        workspace->tables.Remap(bgra, e.map, plix::EffectShape(e, bgra, self->Argument(), centre), &before);
      } else {
        // The effect rewrites the colours of the output frame, which starts as the input.
        if (out != in) std::memcpy(out, in, pixels * 4);
        plix::ApplyEffect(bgra, e.index, self->Argument(), &workspace->tables, centre);
      }
    } else {
      cv::Mat& bgr = workspace->bgr;
      bgr.create(self->height, self->width, CV_8UC3);
      plix::BgraToBgr(in, bgr.data, pixels);
      const plix::FrameStyle style{PluginEffect()->index, self->Argument(), false,
                                   faces ? plix::FaceCascade() : nullptr, self->follow};
      plix::RenderFrame(bgr, style, &workspace->tables);
      plix::BgrToBgra(bgr.data, in, out, pixels);
    }
  } catch (...) {
    // The host is C: the frame goes through unchanged rather than an exception into it.
    if (out != in) std::memcpy(out, in, pixels * 4);
  }
  if (workspace) self->Give(std::move(workspace));
}
