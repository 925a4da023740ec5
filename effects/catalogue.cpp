/*
 * Picks an effect from kEffects by index or text and runs it on the frame in place, either by
 * remapping with its map, through the caller's tables if given, or by calling its routine.
 */
#include "effects/catalogue.hpp"

namespace plix {

void ApplyEffect(cv::Mat& frame, int index, RemapTables* tables) {
  // Checked here because the argument is read from kEffects[index] before the other overload can
  // test the range.
  if (index >= 0 && index < kEffectCount) ApplyEffect(frame, index, kEffects[index].argument, tables);
}

void ApplyEffect(cv::Mat& frame, int index, int argument, RemapTables* tables, const Faces& faces) {
  // Effects are written for 8-bit BGR frames, some for BGRA ones too; anything
  // else is left alone rather than read past its rows.
  if (index < 0 || index >= kEffectCount || frame.empty()) return;
  const Effect& e = kEffects[index];
  if (frame.type() != CV_8UC3 && !(frame.type() == CV_8UC4 && e.bgra)) return;
  // A followed lens needs its map even without tables: its routine, wrapped by FrameOnly, drops
  // the circles and could not centre on them.
  if (e.follows && faces.follow) {
    const MapShape shape = EffectShape(e, frame, argument, faces);
    return tables != nullptr ? tables->Remap(frame, e.map, shape) : Remap(frame, e.map, shape);
  }
  if (tables != nullptr && e.map != nullptr) return tables->Remap(frame, e.map, ShapeOf(frame, argument));
  e.routine(frame, argument, faces.circles);
}

MapShape EffectShape(const Effect& e, const cv::Mat& frame, int argument, const Faces& faces) {
  if (!(e.follows && faces.follow)) return ShapeOf(frame, argument);
  const Focus focus = FocusOn(faces.circles, frame.cols, frame.rows);
  return ShapeOf(frame, argument, &focus);
}

int FindEffect(const std::string& nameOrIndex) {
  for (const Effect& e : kEffects) {
    // The whole text must match: "3" finds swirl, "03" gives -1.
    if (nameOrIndex == e.name || nameOrIndex == std::to_string(e.index)) return e.index;
  }
  return -1;
}

}  // namespace plix
