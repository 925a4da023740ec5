#include "effects/catalogue.hpp"

namespace plix {

void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables) {
  if (index < 0 || index >= kEffectCount) return;
  ApplyEffect(frame, kEffects[index], kEffects[index].argument, tables);
}

void ApplyEffect(cv::Mat& frame, const Effect& e, int argument, RemapTables* tables) {
  // Effects are written for 8-bit BGR frames; anything else is left alone
  // rather than read past its rows.
  if (frame.empty() || frame.type() != CV_8UC3) return;
  if (tables != nullptr && e.map != nullptr) return tables->Remap(frame, e.map, argument);
  e.routine(frame, argument);
}

int FindEffect(const std::string& nameOrIndex) {
  for (const Effect& e : kEffects) {
    if (nameOrIndex == e.name || nameOrIndex == std::to_string(e.index)) return e.index;
  }
  return -1;
}

}  // namespace plix
