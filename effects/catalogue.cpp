#include "effects/catalogue.hpp"

namespace plix {

void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables) {
  // Effects are written for 8-bit BGR frames; anything else is left alone
  // rather than read past its rows.
  if (index < 0 || index >= kEffectCount || frame.empty() || frame.type() != CV_8UC3) return;
  const Effect& e = kEffects[index];
  if (tables != nullptr && e.map != nullptr) return tables->Remap(frame, e.map, e.argument);
  e.routine(frame, e.argument);
}

int FindEffect(const std::string& nameOrIndex) {
  for (const Effect& e : kEffects) {
    if (nameOrIndex == e.name || nameOrIndex == std::to_string(e.index)) return e.index;
  }
  return -1;
}

}  // namespace plix
