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

// What the effects are told of the faces of their frame.
struct Faces {
  Circles circles;      // as the marker drew them this frame, in its order
  bool follow = false;  // the lens effects centre on the largest circle
};

struct Effect {
  int index;
  const char* label;  // the button caption, UTF-8
  const char* name;   // the renderer's name for it
  void (*routine)(cv::Mat& frame, int argument, const Circles& circles);
  int argument;       // kNoArgument when the routine takes none
  MapBuilder map;     // a geometric effect's mapping, whose table a caller may keep; null for the others
  bool follows;       // a lens that centres on the largest face when the faces are followed
  bool bgra;          // also takes CV_8UC4 frames, giving the same first three bytes and keeping the fourth
};

// A routine of the catalogue's form for one that takes the frame alone, or the frame and its argument.
template <void (*Routine)(cv::Mat&)>
void FrameOnly(cv::Mat& frame, int, const Circles&) {
  Routine(frame);
}
template <void (*Routine)(cv::Mat&, int)>
void WithArgument(cv::Mat& frame, int argument, const Circles&) {
  Routine(frame, argument);
}

inline constexpr std::array kEffects = {
    Effect{0, "凸镜", "convex", FrameOnly<ConvexMirror>, kNoArgument, ConvexMap, true, true},
    Effect{1, "凹镜", "concave", FrameOnly<ConcaveMirror>, kNoArgument, ConcaveMap, true, true},
    Effect{2, "挤压", "squeeze", WithArgument<Squeeze>, 10, SqueezeMap, false, true},
    Effect{3, "漩涡", "swirl", FrameOnly<Swirl>, kNoArgument, SwirlMap, true, true},
    Effect{4, "素描", "sketch", FrameOnly<Sketch>, kNoArgument, nullptr, false, false},
    Effect{5, "杂色", "noise", WithArgument<AddNoise>, 10, nullptr, false, true},
    Effect{6, "百叶窗", "blinds", WithArgument<Blinds>, 20, nullptr, false, true},
    Effect{7, "浮雕", "emboss", FrameOnly<Emboss>, kNoArgument, nullptr, false, true},
    Effect{8, "发色", "negative", FrameOnly<Negative>, kNoArgument, nullptr, false, false},
    Effect{9, "马赛克", "mosaic", WithArgument<Mosaic>, 10, nullptr, false, true},
    Effect{10, "隐私", "privacy", Privacy, 10, nullptr, false, true},
};

constexpr int kEffectCount = static_cast<int>(kEffects.size());
// The first ten have a button each; the effects after them are chosen in the effects view and the menu.
constexpr int kButtonEffectCount = 10;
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

// Applies the effect of the given index to a CV_8UC3 frame, or a CV_8UC4 one
// where the effect takes it; any other index or frame is left as it is. A caller that keeps tables for the geometric effects passes them.
void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables = nullptr);
// The same with another argument than the catalogue's, for an effect that
// takes one, and the faces circled on the frame, for the effects that use them.
void ApplyEffect(cv::Mat& frame, int index, int argument, RemapTables* tables = nullptr, const Faces& faces = {});

// The shape of a geometric effect's mapping on a frame with that argument, centred where the faces ask.
MapShape EffectShape(const Effect& e, const cv::Mat& frame, int argument, const Faces& faces);

// The index of an effect named by its renderer name or its index as text;
// -1 when the text names none.
int FindEffect(const std::string& nameOrIndex);

}  // namespace plix
