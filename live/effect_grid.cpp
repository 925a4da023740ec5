#include "live/effect_grid.hpp"

#include <opencv2/imgproc.hpp>

namespace plix {

void EffectGrid::Update(const cv::Mat& frame, cv::Size tile) {
  if (frame.empty() || tile.width < 1 || tile.height < 1) return;
  // Nearest neighbour: a tenth of what area averaging costs at tile sizes that
  // do not divide the frame's, and the ten effects have the rest of the budget.
  cv::resize(frame, tiles_[0], tile, 0, 0, cv::INTER_NEAREST);
  for (int i = 1; i < kGridTiles; ++i) {
    tiles_[0].copyTo(tiles_[i]);
    // The faces were circled on the frame already: each tile only takes its effect.
    const int effect = EffectOfTile(i);
    RenderFrame(tiles_[i], FrameStyle{effect, CatalogueArgument(effect)}, &tables_);
  }
}

}  // namespace plix
