#include "live/effect_grid.hpp"

#include <opencv2/imgproc.hpp>

namespace plix {

void EffectGrid::Update(const cv::Mat& frame, const Faces& faces, cv::Size tile) {
  if (frame.empty() || tile.width < 1 || tile.height < 1) return;
  // Nearest neighbour, as the picture area stretches a picture: its cost is the
  // tile's, where averaging would cost the frame's once per tile and take the
  // grid past the effects' own time.
  cv::resize(frame, tiles_[0], tile, 0, 0, cv::INTER_NEAREST);
  for (int i = 1; i < kGridTiles; ++i) {
    frame.copyTo(full_);
    // The faces were circled on the frame already: each picture only takes its
    // effect, handed those faces as the live picture's is.
    const int effect = EffectOfTile(i);
    FrameStyle style;
    style.effect = effect;
    style.argument = CatalogueArgument(effect);
    RenderMarkedFrame(full_, style, faces, &tables_);
    cv::resize(full_, tiles_[i], tile, 0, 0, cv::INTER_NEAREST);
  }
}

}  // namespace plix
