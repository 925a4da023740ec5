// The effect catalogue: one table that the frame loop, the renderer, the
// dialog, the tests and the benchmarks all read.
#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>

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
};

constexpr int kEffectCount = 10;
constexpr int kDefaultEffect = 2;  // squeeze

extern const std::array<Effect, kEffectCount> kEffects;

// Applies the effect of the given index; any other index leaves the frame as it is.
void ApplyEffect(cv::Mat& frame, int index);
// The same with another argument than the catalogue's, for an effect that takes one.
void ApplyEffect(cv::Mat& frame, int index, int argument);

// The index of an effect named by its renderer name or its index as text;
// -1 when the text names none.
int FindEffect(const std::string& nameOrIndex);

}  // namespace plix
