// The effect catalogue: one table that the frame loop, the renderer, the
// dialog, the tests and the benchmarks all read. Adding an effect is one row
// here and one button top in the dialog; the checks below name what else is missing.
#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>

#include "effects/effects.hpp"
#include "effects/remap.hpp"

namespace plix {

// Button ids of the effect buttons: always 1001 plus the effect index.
enum EffectButtonId : int {
  IDC_CONVEX = 1001,
  IDC_CONCAVE,
  IDC_SQUEEZE,
  IDC_SWIRL,
  IDC_SKETCH,
  IDC_NOISE,
  IDC_BLINDS,
  IDC_EMBOSS,
  IDC_NEGATIVE,
  IDC_MOSAIC,
  kEffectButtonsEnd  // one past the last button id
};

// Argument value of the routines that take none.
constexpr int kNoArgument = 0;

struct Effect {
  int index;
  int buttonId;
  const char* label;  // the button caption, UTF-8
  const char* name;   // the renderer's name for it
  void (*routine)(cv::Mat& frame, int argument);
  int argument;       // kNoArgument when the routine takes none
  MapBuilder map;     // a geometric effect's mapping, whose table a caller may keep; null for the others
};

inline constexpr std::array kEffects = {
    Effect{0, IDC_CONVEX, "凸镜", "convex", [](cv::Mat& f, int) { ConvexMirror(f); }, kNoArgument, ConvexMap},
    Effect{1, IDC_CONCAVE, "凹镜", "concave", [](cv::Mat& f, int) { ConcaveMirror(f); }, kNoArgument, ConcaveMap},
    Effect{2, IDC_SQUEEZE, "挤压", "squeeze", Squeeze, 10, SqueezeMap},
    Effect{3, IDC_SWIRL, "漩涡", "swirl", [](cv::Mat& f, int) { Swirl(f); }, kNoArgument, SwirlMap},
    Effect{4, IDC_SKETCH, "素描", "sketch", [](cv::Mat& f, int) { Sketch(f); }, kNoArgument, nullptr},
    Effect{5, IDC_NOISE, "杂色", "noise", AddNoise, 10, nullptr},
    Effect{6, IDC_BLINDS, "百叶窗", "blinds", Blinds, 20, nullptr},
    Effect{7, IDC_EMBOSS, "浮雕", "emboss", [](cv::Mat& f, int) { Emboss(f); }, kNoArgument, nullptr},
    Effect{8, IDC_NEGATIVE, "发色", "negative", [](cv::Mat& f, int) { Negative(f); }, kNoArgument, nullptr},
    Effect{9, IDC_MOSAIC, "马赛克", "mosaic", Mosaic, 10, nullptr},
};

constexpr int kEffectCount = static_cast<int>(kEffects.size());
constexpr int kDefaultEffect = 2;  // squeeze

namespace catalogue_check {
constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
// Rows in index order, each with its own button id, and no two alike in name or label.
constexpr bool WellFormed() {
  for (int i = 0; i < kEffectCount; ++i) {
    if (kEffects[i].index != i || kEffects[i].buttonId != IDC_CONVEX + i) return false;
    for (int j = 0; j < i; ++j) {
      if (SameText(kEffects[i].name, kEffects[j].name) || SameText(kEffects[i].label, kEffects[j].label)) return false;
    }
  }
  return true;
}
}  // namespace catalogue_check
static_assert(catalogue_check::WellFormed(), "catalogue rows out of order, or a name or label twice");
static_assert(kEffectButtonsEnd - IDC_CONVEX == kEffectCount, "one button id per effect");
static_assert(catalogue_check::SameText(kEffects[kDefaultEffect].name, "squeeze"), "squeeze is current at start");

// Applies the effect of the given index; any other index leaves the frame as it
// is. A caller that keeps tables for the geometric effects passes them.
void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables = nullptr);

// The index of an effect named by its renderer name or its index as text;
// -1 when the text names none.
int FindEffect(const std::string& nameOrIndex);

}  // namespace plix
