// The mirror dialog's control ids: the picture area, and one per effect button.
#pragma once

#include "effects/catalogue.hpp"

namespace plix {

// Control id of the picture area.
constexpr int IDC_VIEW = 1000;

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

static_assert(kEffectButtonsEnd - IDC_CONVEX == kButtonEffectCount, "one button id per effect that has a button");

// The id of the button that chooses the effect of index (below kButtonEffectCount).
constexpr int EffectButtonId(int index) { return IDC_CONVEX + index; }

}  // namespace plix
