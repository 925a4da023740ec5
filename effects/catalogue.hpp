// The effect catalogue: one table that the frame loop, the renderer, the
// dialog, the tests and the benchmarks all read. Adding an effect is one row
// here and one button id in the dialog's; the checks below name what else is missing.
#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>

#include "effects/effects.hpp"
#include "effects/remap.hpp"

namespace plix {

// Argument value of the routines that take none.
constexpr int kNoArgument = 0;

struct Effect {
  int index;
  const char* label;  // the button caption, UTF-8
  const char* name;   // the renderer's name for it
  void (*routine)(cv::Mat& frame, int argument);
  int argument;       // kNoArgument when the routine takes none
  MapBuilder map;     // a geometric effect's mapping, whose table a caller may keep; null for the others
};

inline constexpr std::array kEffects = {
    Effect{0, "凸镜", "convex", [](cv::Mat& f, int) { ConvexMirror(f); }, kNoArgument, ConvexMap},
    Effect{1, "凹镜", "concave", [](cv::Mat& f, int) { ConcaveMirror(f); }, kNoArgument, ConcaveMap},
    Effect{2, "挤压", "squeeze", Squeeze, 10, SqueezeMap},
    Effect{3, "漩涡", "swirl", [](cv::Mat& f, int) { Swirl(f); }, kNoArgument, SwirlMap},
    Effect{4, "素描", "sketch", [](cv::Mat& f, int) { Sketch(f); }, kNoArgument, nullptr},
    Effect{5, "杂色", "noise", AddNoise, 10, nullptr},
    Effect{6, "百叶窗", "blinds", Blinds, 20, nullptr},
    Effect{7, "浮雕", "emboss", [](cv::Mat& f, int) { Emboss(f); }, kNoArgument, nullptr},
    Effect{8, "发色", "negative", [](cv::Mat& f, int) { Negative(f); }, kNoArgument, nullptr},
    Effect{9, "马赛克", "mosaic", Mosaic, 10, nullptr},
};

constexpr int kEffectCount = static_cast<int>(kEffects.size());
constexpr int kDefaultEffect = 2;  // squeeze

namespace catalogue_check {
constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
// Rows in index order, and no two alike in name or label.
constexpr bool WellFormed() {
  for (int i = 0; i < kEffectCount; ++i) {
    if (kEffects[i].index != i) return false;
    for (int j = 0; j < i; ++j) {
      if (SameText(kEffects[i].name, kEffects[j].name) || SameText(kEffects[i].label, kEffects[j].label)) return false;
    }
  }
  return true;
}
}  // namespace catalogue_check
static_assert(catalogue_check::WellFormed(), "catalogue rows out of order, or a name or label twice");
static_assert(catalogue_check::SameText(kEffects[kDefaultEffect].name, "squeeze"), "squeeze is current at start");

// Applies the effect of the given index; any other index leaves the frame as it
// is. A caller that keeps tables for the geometric effects passes them.
void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables = nullptr);
// The same with another argument than the catalogue's, for an effect that takes one.
void ApplyEffect(cv::Mat& frame, int index, int argument, RemapTables* tables = nullptr);

// The index of an effect named by its renderer name or its index as text;
// -1 when the text names none.
int FindEffect(const std::string& nameOrIndex);

}  // namespace plix
