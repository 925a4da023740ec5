#include "effects/catalogue.hpp"

#include "effects/effects.hpp"

namespace plix {

const std::array<Effect, kEffectCount> kEffects = {{
    {0, IDC_CONVEX, "凸镜", "convex", [](cv::Mat& f, int) { ConvexMirror(f); }, kNoArgument},
    {1, IDC_CONCAVE, "凹镜", "concave", [](cv::Mat& f, int) { ConcaveMirror(f); }, kNoArgument},
    {2, IDC_SQUEEZE, "挤压", "squeeze", Squeeze, 10},
    {3, IDC_SWIRL, "漩涡", "swirl", [](cv::Mat& f, int) { Swirl(f); }, kNoArgument},
    {4, IDC_SKETCH, "素描", "sketch", [](cv::Mat& f, int) { Sketch(f); }, kNoArgument},
    {5, IDC_NOISE, "杂色", "noise", AddNoise, 10},
    {6, IDC_BLINDS, "百叶窗", "blinds", Blinds, 20},
    {7, IDC_EMBOSS, "浮雕", "emboss", [](cv::Mat& f, int) { Emboss(f); }, kNoArgument},
    {8, IDC_NEGATIVE, "发色", "negative", [](cv::Mat& f, int) { Negative(f); }, kNoArgument},
    {9, IDC_MOSAIC, "马赛克", "mosaic", Mosaic, 10},
}};

void ApplyEffect(cv::Mat& frame, int index) {
  if (index >= 0 && index < kEffectCount) ApplyEffect(frame, index, kEffects[index].argument);
}

void ApplyEffect(cv::Mat& frame, int index, int argument) {
  // Effects are written for 8-bit BGR frames; anything else is left alone
  // rather than read past its rows.
  if (index < 0 || index >= kEffectCount || frame.empty() || frame.type() != CV_8UC3) return;
  kEffects[index].routine(frame, argument);
}

int FindEffect(const std::string& nameOrIndex) {
  for (const Effect& e : kEffects) {
    if (nameOrIndex == e.name || nameOrIndex == std::to_string(e.index)) return e.index;
  }
  return -1;
}

}  // namespace plix
