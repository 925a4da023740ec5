/*
 * Every step works in the same buffer, so the order decides the picture: the circles' centres are
 * those of the flipped frame, which is the one the effect bends.
 */
#include "pipeline/render_frame.hpp"

#include "detect/face_marker.hpp"

namespace plix {

int CatalogueArgument(int index) {
  return index >= 0 && index < kEffectCount ? kEffects[index].argument : kNoArgument;
}

void RenderFrame(cv::Mat& frame, const FrameStyle& style, RemapTables* tables, const MarkedObserver& marked) {
  if (style.mirrored) cv::flip(frame, frame, 1);
  // Faces are found on the picture as captured, before the effect bends it.
  Faces faces{{}, style.follow};
  for (const FaceCircle& c : MarkFaces(frame, style.cascade)) faces.circles.push_back(Circle{c.centre, c.radius});
  // Calling an empty std::function throws, so an unset observer is passed over.
  if (marked) marked(frame, faces);
  RenderMarkedFrame(frame, style, faces, tables);
}

void RenderMarkedFrame(cv::Mat& frame, const FrameStyle& style, const Faces& faces, RemapTables* tables) {
  ApplyEffect(frame, style.effect, style.argument, tables, faces);
}

}  // namespace plix
