// The picture the mirror makes of one frame, composed in this one place for the
// live view, the renderer, the plugins and the effects view alike.
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"
#include "effects/remap.hpp"

namespace plix {

// Everything besides the frame itself that decides the picture made of it.
struct FrameStyle {
  int effect = kDefaultEffect;  // a catalogue index; any other leaves the frame as it is
  int argument = kEffects[kDefaultEffect].argument;
  bool mirrored = false;             // flipped left to right before the faces are found
  const Cascade* cascade = nullptr;  // null: no circles
  bool follow = false;               // the lens effects centre on the largest face
};

// The argument the catalogue gives the effect of index; kNoArgument for any other index.
int CatalogueArgument(int index);

// Sees a frame between its circles and its effect, with the faces the effect is handed.
using MarkedObserver = std::function<void(const cv::Mat& frame, const Faces& faces)>;

// Makes frame (CV_8UC3) the picture the mirror shows, in place: flipped when
// mirrored, its faces circled, then the effect, which bends the circles with
// the rest and is handed the circles' centres and radii. marked, when set,
// sees the frame between the circles and the effect. tables, when given,
// keeps the geometric effects' tables.
void RenderFrame(cv::Mat& frame, const FrameStyle& style, RemapTables* tables = nullptr,
                 const MarkedObserver& marked = nullptr);

// RenderFrame's last step alone, for a frame whose faces are circled already:
// the style's effect, handed those faces.
void RenderMarkedFrame(cv::Mat& frame, const FrameStyle& style, const Faces& faces, RemapTables* tables = nullptr);

}  // namespace plix
