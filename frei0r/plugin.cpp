// A frei0r filter over one effect of the catalogue. This file is built once;
// each plugin adds plugin_effect.cpp, which names its effect.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <frei0r.h>
}

#include "detect/cascade.hpp"
#include "base/version.hpp"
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

// Effects that run on the BGRA pixels themselves, as exactly as the catalogue's
// routine and faster than going through BGR; the others go through BGR.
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

struct Instance {
  cv::Mat bgr;         // the frame as the effects take it
  RemapTables tables;  // a geometric effect's table for this instance's frame size
  double size = 0;
  bool faces = false;
  bool follow = false;

  // The catalogue's own argument for the effects that take none.
  int Argument() const {
    return HasSize() ? std::max(1, static_cast<int>(std::lround(size * kSizeScale))) : kNoArgument;
  }
};

}  // namespace
}  // namespace plix

using plix::Instance;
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

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    auto instance = std::make_unique<Instance>();
    instance->bgr.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    instance->size = PluginEffect()->argument / plix::kSizeScale;
    return instance.release();
  } catch (...) {
    return nullptr;  // too large, or no memory: the host reports the failure
  }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  const double value = *static_cast<const double*>(param);
  if (std::isnan(value)) return;
  if (plix::IsSize(index)) self->size = std::clamp(value, 0.0, 1.0);
  if (plix::IsFaces(index)) self->faces = value >= 0.5;
  if (plix::IsFollow(index)) self->follow = value >= 0.5;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  const auto* self = static_cast<const Instance*>(instance);
  if (plix::IsSize(index)) *static_cast<double*>(param) = self->size;
  if (plix::IsFaces(index)) *static_cast<double*>(param) = self->faces ? 1.0 : 0.0;
  if (plix::IsFollow(index)) *static_cast<double*>(param) = self->follow ? 1.0 : 0.0;
}

// Time plays no part: every effect, noise included, gives the same picture for the same frame.
void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
  auto* self = static_cast<Instance*>(instance);
  const auto* in = reinterpret_cast<const uint8_t*>(inframe);
  auto* out = reinterpret_cast<uint8_t*>(outframe);
  const size_t pixels = self->bgr.total();
  if (pixels == 0) return;
  // The circles are drawn in BGR, so a frame with faces always goes that way.
  static const plix::DirectPath* const direct = plix::PluginDirectPath();
  if (direct != nullptr && !self->faces) return direct->run(in, out, pixels);
  try {
    plix::BgraToBgr(in, self->bgr.data, pixels);
    const plix::FrameStyle style{PluginEffect()->index, self->Argument(), false,
                                 self->faces ? plix::FaceCascade() : nullptr, self->follow};
    plix::RenderFrame(self->bgr, style, &self->tables);
    plix::BgrToBgra(self->bgr.data, in, out, pixels);
  } catch (...) {
    // The host is C: the frame goes through unchanged rather than an exception into it.
    if (out != in) std::memcpy(out, in, pixels * 4);
  }
}
